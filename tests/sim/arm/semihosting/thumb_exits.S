@ Thumb code ending the run by the route that the letter of the first
@ argument names: Angel through SWI 0xAB, Demon through its own numbers, the
@ breakpoint through SWI 0x18 and 0xFE, and an unknown SWI whose installed
@ stub returns through the frame at fp (to ARM code).
        .syntax unified
        .section .text.start, "ax"
        .arm
        .global _start
_start:
        ldr     sp, =0x200000
        adr     r1, getline
        mov     r0, #21                 @ Angel: get command line
        svc     #0x123456
        ldr     r0, =line
1:      ldrb    r1, [r0], #1            @ skip the program name
        cmp     r1, #' '
        bne     1b
        ldrb    r1, [r0]
        adr     r2, routes
2:      ldr     r3, [r2], #8
        cmp     r3, #0
        beq     no_route
        cmp     r3, r1
        bne     2b
        ldr     r3, [r2, #-4]
        bx      r3

routes:
        .word 'a', angel_exit          @ Thumb labels carry bit 0
        .word 'd', demon_exit
        .word 'b', breakpoint_18
        .word 'f', breakpoint_fe
        .word 'u', unknown_swi
        .word 0

getline:
        .word line, 64, 0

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
