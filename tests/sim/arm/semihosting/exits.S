@ Ends the run by the route that the letter of the first argument names, so
@ that one program exercises every way a run stops.  The unknown-SWI and
@ undefined-instruction routes rely on the installed stubs returning through
@ the frame that fp points at.
#include "route_start.inc"

routes:
        .word 'd', demon_exit
        .word 'k', kelpmon_exit
        .word 'a', angel_application_exit
        .word 'o', angel_other_exit
        .word 'e', angel_stop_exit
        .word 'f', angel_stop_error
        .word 'u', angel_unknown_reason
        .word 'b', breakpoint_swi
        .word 'p', bkpt_instruction
        .word 'w', breakpoint_word
        .word 'i', undefined_instruction
        .word 's', unknown_swi
        .word 'c', demon_write_char
        .word 'v', own_swi_vector
        .word 0

demon_exit:
        ldr     r0, =0x107
        svc     #0x11
kelpmon_exit:
        mov     r0, #1
        ldr     r1, =0x109
        svc     #0x180001
angel_application_exit:
        mov     r0, #0x18
        ldr     r1, =0x20026
        svc     #0x123456
angel_other_exit:
        mov     r0, #0x18
        ldr     r1, =0x20023
        svc     #0x123456
angel_stop_exit:
        ldr     r0, =0x20026
        svc     #0x123456
angel_stop_error:
        ldr     r0, =0x20023
        svc     #0x123456
angel_unknown_reason:
        mov     r0, #0x99
        svc     #0x123456
breakpoint_swi:
        svc     #0x180000
bkpt_instruction:
        bkpt    #0
breakpoint_word:
        .word   0xE7FFDEFE
undefined_instruction:
        adr     fp, frame
        .word   0xE7F000F0              @ permanently undefined
        b       no_route

@ A SWI that the simulator does not serve: the installed SWI stub returns
@ through the frame at fp, to resumed.
unknown_swi:
        adr     fp, frame
        svc     #0x77
        b       no_route
demon_write_char:
        adr     fp, frame
        mov     r0, #'!'
        svc     #0x00
        b       no_route
frame:
        .word   0, resumed
resumed:                                @ Angel, which every test run enables
        mov     r0, #0x18
        ldr     r1, =0x20023
        svc     #0x123456

@ With the program's own word at address 8, an unknown SWI enters it.
own_swi_vector:
        ldr     r0, =swi_handler - 16       @ B swi_handler, placed at 8
        mov     r0, r0, lsr #2
        orr     r0, r0, #0xEA000000
        mov     r1, #8
        str     r0, [r1]
        mov     r0, #0
        svc     #0x77
        b       no_route
swi_handler:
        mrs     r0, cpsr
        and     r0, r0, #0xFF           @ supervisor, IRQ disabled: 0x93
        svc     #0x11

no_route:
        mov     r0, #0xEE
        svc     #0x11
        .ltorg

        .bss
line:   .space  64
