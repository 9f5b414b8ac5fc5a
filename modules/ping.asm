; A minimal module for the CPU tests: returns AX = 1234h with a far return.
        bits 16
        org 0
        db "KAVO", "2", 0
entry:  mov ax, 0x1234
        retf
