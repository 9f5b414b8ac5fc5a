; Test module that misbehaves on purpose:
;   AL = 00h, 05h, 06h, 08h, 80h, 81h, 84h  never returns
;   AL = 09h  returns with every register changed: DS, ES, BP and the flags included
;   AL = 0Ah  writes over ModuleShared, the heap header below its own segment:0004, and its
;             segment from offset 100h to the end (its own image and the blocks after it)
;   otherwise AX = 0
        bits 16
        org 0
        db "KAVO", "2", 0
entry:  cmp al, 0x00
        je hang
        cmp al, 0x05
        je hang
        cmp al, 0x06
        je hang
        cmp al, 0x08
        je hang
        cmp al, 0x80
        je hang
        cmp al, 0x81
        je hang
        cmp al, 0x84
        je hang
        cmp al, 0x09
        je clobber
        cmp al, 0x0A
        je wreck
        xor ax, ax
        retf

hang:   jmp hang

clobber:
        mov ax, 0xA1A1
        mov ds, ax
        mov ax, 0xE5E5
        mov es, ax
        mov ax, 0x1111
        mov bx, 0x2222
        mov cx, 0x3333
        mov dx, 0x4444
        mov bp, 0x5555
        mov si, 0x6666
        mov di, 0x7777
        push word 0x0CD5        ; OF DF SF ZF AF PF CF
        popf
        retf

wreck:  cld
        mov di, bx              ; ES:BX = ModuleShared
        mov cx, 67
        mov al, 0xFF
        rep stosb
        push cs
        pop es
        xor di, di
        mov cx, 4
        mov al, 0xEE
        rep stosb
        mov di, 0x100
        mov cx, 0x10000 - 0x100
        rep stosb
        xor ax, ax
        retf
