@ Thumb code ending the run by the route that the letter of the first
@ argument names: Angel through SWI 0xAB, Demon through its own numbers, the
@ breakpoint through SWI 0x18 and 0xFE, and an unknown SWI whose installed
@ stub returns through the frame at fp (to ARM code).
#include "route_start.inc"

routes:
        .word 'a', angel_exit          @ Thumb labels carry bit 0
        .word 'd', demon_exit
        .word 'b', breakpoint_18
        .word 'f', breakpoint_fe
        .word 'u', unknown_swi
        .word 0

frame:
        .word   0, resumed
resumed:                                @ ARM again, after the SWI stub
        mov     r0, #0x18
        ldr     r1, =0x20023
        svc     #0x123456
no_route:
        mov     r0, #0xEE
        svc     #0x11
        .ltorg

        .thumb
        .thumb_func
angel_exit:
        movs    r0, #0x18
        ldr     r1, =0x20026
        svc     #0xAB
        .thumb_func
demon_exit:
        movs    r0, #7
        svc     #0x11
        .thumb_func
breakpoint_18:
        svc     #0x18
        .thumb_func
breakpoint_fe:
        svc     #0xFE
        .thumb_func
unknown_swi:
        ldr     r0, =frame
        mov     r11, r0
        svc     #0x77
        b       unknown_swi
        .ltorg

        .bss
line:   .space  64
