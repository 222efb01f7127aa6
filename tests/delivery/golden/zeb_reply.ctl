[autoreply]
ReplyFrom=taro@one.test
Subject=Away until Monday
EchoMessage=yes
DeleteHeader=yes
RecordReplies=yes
CopyReplies=yes

[Delivery]
Discard=yes

[AutoProcess]
Module="sluice.so" -x
