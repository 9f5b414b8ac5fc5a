; Test module: hands every entry to a native test double through INT F0h, which sees and may
; change every register, and returns what the double left.
        bits 16
        org 0
        db "KAVO", "2", 0
entry:  int 0xF0
        retf
