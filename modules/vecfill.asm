; Test module: KAVOMIDI that overwrites the whole interrupt vector table with zeros when it
; starts (every vector then points at 0000:0000, the table itself).
%macro MISBEHAVE 0
        cmp al, 0x01
        jne %%go
        push es
        push di
        push cx
        push ax
        xor ax, ax
        mov es, ax
        xor di, di
        mov cx, 0x200
        cld
        rep stosw
        pop ax
        pop cx
        pop di
        pop es
%%go:
%endmacro
%include "kavomidi.asm"
