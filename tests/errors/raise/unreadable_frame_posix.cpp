// A routine whose call-frame information places its caller's frame at an
// address that is not mapped: the unwinder faults when it walks past it.

asm(R"(
    .text
    .globl CallThroughUnreadableFrame
    .type CallThroughUnreadableFrame, @function
CallThroughUnreadableFrame:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    pushq %rbx
    pushq %rbx
    xorl %ebx, %ebx
    .cfi_def_cfa %rbx, 16
    call *%rdi
    popq %rbx
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size CallThroughUnreadableFrame, .-CallThroughUnreadableFrame
)");
