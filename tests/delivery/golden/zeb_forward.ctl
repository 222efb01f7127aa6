[autoforward]
ForwardTo=hanako@one.test
ForwardFrom= 
DataDiscard=yes
DataSize=5000

[Delivery]
Discard=no
