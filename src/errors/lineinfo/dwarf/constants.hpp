#pragma once
// The numbers of the format that the decoder reads, and its own limits.

#include <cstdint>

namespace rtl::dwarf {

// Tags, attributes, forms, unit types and line-program opcodes, DWARF 5
// numbering (the older versions use the same numbers).
constexpr std::uint64_t TagCompileUnit = 0x11;
constexpr std::uint64_t TagPartialUnit = 0x3c;
constexpr std::uint64_t TagSubprogram = 0x2e;
constexpr std::uint64_t TagNamespace = 0x39;
constexpr std::uint64_t TagLexicalBlock = 0x0b;
constexpr std::uint64_t TagModule = 0x1e;

constexpr std::uint64_t AtSibling = 0x01;
constexpr std::uint64_t AtName = 0x03;
constexpr std::uint64_t AtStmtList = 0x10;
constexpr std::uint64_t AtLowPc = 0x11;
constexpr std::uint64_t AtHighPc = 0x12;
constexpr std::uint64_t AtAbstractOrigin = 0x31;
constexpr std::uint64_t AtSpecification = 0x47;
constexpr std::uint64_t AtRanges = 0x55;
constexpr std::uint64_t AtLinkageName = 0x6e;
constexpr std::uint64_t AtStrOffsetsBase = 0x72;
constexpr std::uint64_t AtAddrBase = 0x73;
constexpr std::uint64_t AtRnglistsBase = 0x74;
constexpr std::uint64_t AtMipsLinkageName = 0x2007;

// DW_FORM_*, with the GNU extensions.
constexpr std::uint64_t FormAddr = 0x01;
constexpr std::uint64_t FormBlock2 = 0x03;
constexpr std::uint64_t FormBlock4 = 0x04;
constexpr std::uint64_t FormData2 = 0x05;
constexpr std::uint64_t FormData4 = 0x06;
constexpr std::uint64_t FormData8 = 0x07;
constexpr std::uint64_t FormString = 0x08;
constexpr std::uint64_t FormBlock = 0x09;
constexpr std::uint64_t FormBlock1 = 0x0a;
constexpr std::uint64_t FormData1 = 0x0b;
constexpr std::uint64_t FormFlag = 0x0c;
constexpr std::uint64_t FormSdata = 0x0d;
constexpr std::uint64_t FormStrp = 0x0e;
constexpr std::uint64_t FormUdata = 0x0f;
constexpr std::uint64_t FormRefAddr = 0x10;
constexpr std::uint64_t FormRef1 = 0x11;
constexpr std::uint64_t FormRef2 = 0x12;
constexpr std::uint64_t FormRef4 = 0x13;
constexpr std::uint64_t FormRef8 = 0x14;
constexpr std::uint64_t FormRefUdata = 0x15;
constexpr std::uint64_t FormIndirect = 0x16;
constexpr std::uint64_t FormSecOffset = 0x17;
constexpr std::uint64_t FormExprloc = 0x18;
constexpr std::uint64_t FormFlagPresent = 0x19;
constexpr std::uint64_t FormStrx = 0x1a;
constexpr std::uint64_t FormAddrx = 0x1b;
constexpr std::uint64_t FormRefSup4 = 0x1c;
constexpr std::uint64_t FormStrpSup = 0x1d;
constexpr std::uint64_t FormData16 = 0x1e;
constexpr std::uint64_t FormLineStrp = 0x1f;
constexpr std::uint64_t FormRefSig8 = 0x20;
constexpr std::uint64_t FormImplicitConst = 0x21;
constexpr std::uint64_t FormLoclistx = 0x22;
constexpr std::uint64_t FormRnglistx = 0x23;
constexpr std::uint64_t FormRefSup8 = 0x24;
constexpr std::uint64_t FormStrx1 = 0x25;
constexpr std::uint64_t FormStrx2 = 0x26;
constexpr std::uint64_t FormStrx3 = 0x27;
constexpr std::uint64_t FormStrx4 = 0x28;
constexpr std::uint64_t FormAddrx1 = 0x29;
constexpr std::uint64_t FormAddrx2 = 0x2a;
constexpr std::uint64_t FormAddrx3 = 0x2b;
constexpr std::uint64_t FormAddrx4 = 0x2c;
constexpr std::uint64_t FormGnuAddrIndex = 0x1f01;
constexpr std::uint64_t FormGnuStrIndex = 0x1f02;
constexpr std::uint64_t FormGnuRefAlt = 0x1f20;
constexpr std::uint64_t FormGnuStrpAlt = 0x1f21;

constexpr std::uint8_t UtCompile = 1, UtType = 2, UtPartial = 3, UtSkeleton = 4, UtSplitCompile = 5,
                       UtSplitType = 6;

// DW_RLE_*: the kinds of range-list entries (DWARF 5).
constexpr std::uint8_t RleEndOfList = 0, RleBaseAddressx = 1, RleStartxEndx = 2,
                       RleStartxLength = 3, RleOffsetPair = 4, RleBaseAddress = 5, RleStartEnd = 6,
                       RleStartLength = 7;

// DW_LNS_* (0 introduces a DW_LNE_* one) and the extended opcodes read here.
constexpr std::uint8_t LnsExtendedOp = 0, LnsCopy = 1, LnsAdvancePc = 2, LnsAdvanceLine = 3,
                       LnsSetFile = 4, LnsConstAddPc = 8, LnsFixedAdvancePc = 9;
constexpr std::uint8_t LneEndSequence = 1, LneSetAddress = 2;

constexpr std::uint64_t LnctPath = 1;

// A chain of DW_AT_specification/DW_AT_abstract_origin links longer than this is taken
// for a loop; the compilers need two.
constexpr unsigned MaxHops = 16;
// Deeper DIE trees than this are taken for damage.
constexpr unsigned MaxDepth = 1024;
// More (content, form) pairs than this in a file entry format are taken for
// damage; the compilers write two to four.
constexpr unsigned MaxEntryFormat = 16;

} // namespace rtl::dwarf
