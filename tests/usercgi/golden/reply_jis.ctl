[autoreply]
Subject==?ISO-2022-JP?B?GyRCPCtGMDF+RXokTiQqQ04kaSQ7GyhC?=
ReplyFrom=kim@example.test
EchoMessage=yes
DeleteHeader=no
RecordReplies=yes
CopyReplies=no

[Delivery]
Discard=yes
