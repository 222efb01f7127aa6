[AutoForward]
ForwardTo=a@example.org
ForwardFrom= 
DataDiscard=yes
Datasize=2048

[Delivery]
Discard=no
