// Code with a line table written by hand, for the line shapes that no
// compiler output here yields: rows of line 0, rows outside any function,
// and a function without rows. Built without -g, so that this table is the
// file's only one (DWARF 4 units, 64-bit addresses).
//
// Each function returns the address of the instruction after its first one,
// as a return address into it: the lookup then takes the row of that first
// instruction.

asm(R"(
    .pushsection .text
    .globl ShapeZeroLine
    .globl ShapeSourceOnly
    .globl ShapeLineAndSource
    .globl ShapeFunctionOnly
.Lshapes_begin:
ShapeZeroLine:
    lea 1f(%rip), %rax
1:  ret
.LzeroLine_end:
ShapeSourceOnly:
    lea 1f(%rip), %rax
1:  ret
ShapeLineAndSource:
    lea 1f(%rip), %rax
1:  ret
.Lrows_end:
ShapeFunctionOnly:
    lea 1f(%rip), %rax
1:  ret
.Lshapes_end:
    .popsection

    .pushsection .debug_abbrev, "", @progbits
.Labbrev:
    .uleb128 1, 0x11        # compile unit, with children
    .byte 1
    .uleb128 0x03, 0x08     # name, string
    .uleb128 0x10, 0x17     # stmt_list, sec_offset
    .uleb128 0x11, 0x01     # low_pc, addr
    .uleb128 0x12, 0x07     # high_pc, data8 (length)
    .byte 0, 0
    .uleb128 2, 0x2e        # subprogram, no children
    .byte 0
    .uleb128 0x03, 0x08
    .uleb128 0x11, 0x01
    .uleb128 0x12, 0x07
    .byte 0, 0
    .byte 0
    .popsection

    .pushsection .debug_info, "", @progbits
    .long .Linfo_end - .Linfo_version
.Linfo_version:
    .short 4
    .long .Labbrev
    .byte 8
    .uleb128 1
    .asciz "shapes_table.s"
    .long .Lline_unit
    .quad .Lshapes_begin
    .quad .Lshapes_end - .Lshapes_begin
    .uleb128 2
    .asciz "ShapeZeroLine"
    .quad ShapeZeroLine
    .quad .LzeroLine_end - ShapeZeroLine
    .uleb128 2
    .asciz "ShapeFunctionOnly"
    .quad ShapeFunctionOnly
    .quad .Lshapes_end - ShapeFunctionOnly
    .byte 0
.Linfo_end:
    .popsection

    .pushsection .debug_line, "", @progbits
.Lline_unit:
    .long .Lline_end - .Lline_version
.Lline_version:
    .short 4
    .long .Lline_program - .Lline_header
.Lline_header:
    .byte 1                 # minimum instruction length
    .byte 1                 # maximum operations per instruction
    .byte 1                 # default is_stmt
    .byte -5                # line base
    .byte 14                # line range
    .byte 13                # opcode base
    .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
    .asciz "generated/asm"  # directory 1
    .byte 0
    .asciz "shapes_table.s" # file 1, in directory 1
    .uleb128 1, 0, 0
    .byte 0
.Lline_program:
    .byte 0, 9, 2           # set_address
    .quad ShapeZeroLine
    .byte 3                 # advance_line to 0
    .sleb128 -1
    .byte 1                 # copy
    .byte 0, 9, 2
    .quad ShapeSourceOnly
    .byte 1
    .byte 0, 9, 2
    .quad ShapeLineAndSource
    .byte 3
    .sleb128 7
    .byte 1
    .byte 0, 9, 2
    .quad .Lrows_end
    .byte 0, 1, 1           # end_sequence
.Lline_end:
    .popsection
)");
