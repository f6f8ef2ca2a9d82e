// A routine whose call-frame information places its caller's frame at an
// address that is not mapped: the unwinder faults when it walks past it.

asm(R"(
    .text
    .globl _CallThroughUnreadableFrame
    .def _CallThroughUnreadableFrame; .scl 2; .type 32; .endef
_CallThroughUnreadableFrame:
    .cfi_startproc
    pushl %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl %esp, %ebp
    pushl %ebx
    movl 8(%ebp), %eax
    xorl %ebx, %ebx
    .cfi_def_cfa %ebx, 8
    andl $-16, %esp
    call *%eax
    movl -4(%ebp), %ebx
    leave
    ret
    .cfi_endproc
)");
