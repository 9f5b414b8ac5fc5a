; Test module: KAVOMIDI whose ModTick (84h) never returns.
%macro MISBEHAVE 0
        cmp al, 0x84
        je $
%endmacro
%include "kavomidi.asm"
