// The iWMMXt media unit of the XScale processors, on coprocessors 0 and 1.
// The interpreter offers it every instruction first: it claims its loads and
// stores, the 64-bit moves and the data operations (selected through a key
// table), and leaves every other word to the normal decode.  The register
// files are process-wide: no reset clears them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "armemu.h"

namespace armsim {

namespace {

// ------------------------------------------------------------ the state

// Control registers by number.
constexpr unsigned wCID = 0, wCon = 1, wCSSF = 2, wCASF = 3, wCGR0 = 8, wCGR3 = 11;
// wCon: a control register (CUP) or a data register (MUP) was updated.
constexpr ARMword CUP = 1, MUP = 2;

ARMdword wR[16];
ARMword wC[16] = {0x69051010};

// The access gate (bits 0 and 1 of the XScale coprocessor-access register)
// and the alignment check (bit 1 of the CP15 control register).
bool GateOpen() { return (read_cp15_reg(15, 0, 1) & 3) == 3; }
bool AlignmentCheck() { return (read_cp15_reg(1, 0, 0) & 2) != 0; }

void SetData(unsigned r, ARMdword value) {
  wR[r] = value;
  wC[wCon] |= MUP;
}

void SetArithmeticFlags(ARMword casf) {
  wC[wCASF] = casf;
  wC[wCon] |= CUP | MUP;
}

void SetSaturationFlags(ARMword ssf) {
  wC[wCSSF] = ssf;
  wC[wCon] |= CUP | MUP;
}

// -------------------------------------------------------------- lanes
// A register as lanes of 1, 2, 4 or 8 bytes, lane 0 least significant.

constexpr ARMdword LaneMask(unsigned bytes) {
  return bytes == 8 ? ~ARMdword{0} : (ARMdword{1} << (8 * bytes)) - 1;
}
constexpr unsigned LaneCount(unsigned bytes) { return 8 / bytes; }

constexpr ARMdword Lane(ARMdword value, unsigned bytes, unsigned i) {
  return bytes == 8 ? value : (value >> (8 * bytes * i)) & LaneMask(bytes);
}

constexpr ARMdword PlaceLane(ARMdword lane, unsigned bytes, unsigned i) {
  return bytes == 8 ? lane : (lane & LaneMask(bytes)) << (8 * bytes * i);
}

constexpr ARMsdword SignedLane(ARMdword lane, unsigned bytes) {
  unsigned unused = 64 - 8 * bytes;
  return static_cast<ARMsdword>(lane << unused) >> unused;
}

constexpr ARMdword TopBit(ARMdword lane, unsigned bytes) { return lane >> (8 * bytes - 1) & 1; }

// The lanes' flag fields in wCASF and saturation bits in wCSSF sit at the
// lane's most significant byte.
constexpr unsigned FieldShift(unsigned bytes, unsigned i) { return 4 * (bytes * i + bytes - 1); }
constexpr unsigned SaturationBit(unsigned bytes, unsigned i) { return bytes * i + bytes - 1; }

constexpr ARMword NZ(ARMdword lane, unsigned bytes) {
  return static_cast<ARMword>(TopBit(lane, bytes) << 3 | ARMword{(lane & LaneMask(bytes)) == 0} << 2);
}

// N and Z of every lane of a result, as wCASF holds them.
ARMword LaneFlags(ARMdword result, unsigned bytes) {
  ARMword casf = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    casf |= NZ(Lane(result, bytes, i), bytes) << FieldShift(bytes, i);
  return casf;
}

// Clamps a value into the range of `bytes` bytes; reports whether it did.
ARMdword Saturate(ARMsdword value, unsigned bytes, bool is_signed, bool &saturated) {
  ARMsdword lo, hi;
  if (is_signed) {
    hi = static_cast<ARMsdword>(LaneMask(bytes) >> 1);
    lo = -hi - 1;
  } else {
    hi = static_cast<ARMsdword>(LaneMask(bytes));
    lo = 0;
  }
  saturated = value < lo || value > hi;
  ARMsdword kept = value < lo ? lo : value > hi ? hi : value;
  return static_cast<ARMdword>(kept) & LaneMask(bytes);
}

// ----------------------------------------------------- instruction fields

constexpr unsigned WRd(ARMword instr) { return bits(instr, 12, 15); }
constexpr unsigned WRn(ARMword instr) { return bits(instr, 16, 19); }
constexpr unsigned WRm(ARMword instr) { return bits(instr, 0, 3); }
constexpr unsigned SizeField(ARMword instr) { return bits(instr, 22, 23); }
constexpr unsigned SaturationField(ARMword instr) { return bits(instr, 20, 21); }
constexpr unsigned LaneBytes(unsigned size) { return 1u << size; }

// An ARM register as the unit reads it: R15 without its low two bits.
ARMword CoreRegister(const Vems_State *s, unsigned r) {
  return r == 15 ? s->Reg[15] & ~3u : s->Reg[r];
}

// Answers of the data operations (those of `Process_Instruction`).
constexpr unsigned DONE = 0, REFUSED = 1, NOT_MINE = 2;

// ------------------------------------------------------ data operations

unsigned Logic(Vems_State *, ARMword instr) {
  ARMdword n = wR[WRn(instr)], m = wR[WRm(instr)], result;
  switch (bits(instr, 20, 21)) {
    case 0: result = n | m; break;
    case 1: result = n ^ m; break;
    case 2: result = n & m; break;
    default: result = n & ~m; break;
  }
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, 8));
  return DONE;
}

// The 8 bytes from byte k of the 16-byte value wRm : wRn.
ARMdword AlignBytes(ARMdword low, ARMdword high, unsigned k) {
  return k == 0 ? low : low >> (8 * k) | high << (64 - 8 * k);
}

unsigned WALIGNI(Vems_State *, ARMword instr) {
  SetData(WRd(instr), AlignBytes(wR[WRn(instr)], wR[WRm(instr)], bits(instr, 20, 22)));
  return DONE;
}

unsigned WALIGNR(Vems_State *, ARMword instr) {
  unsigned k = wC[wCGR0 + bits(instr, 20, 21)] & 7;
  SetData(WRd(instr), AlignBytes(wR[WRn(instr)], wR[WRm(instr)], k));
  return DONE;
}

enum class ShiftKind { SRA, SLL, SRL, ROR };

// The shift amount: the low byte of wCGR[bits 0-3] (G set) or of wRm.
bool ShiftAmount(ARMword instr, unsigned &amount) {
  if (!bit(instr, 8)) {
    amount = static_cast<unsigned>(wR[WRm(instr)] & 0xFF);
    return true;
  }
  unsigned g = WRm(instr);
  if (g < wCGR0 || g > wCGR3)
    return false;
  amount = wC[g] & 0xFF;
  return true;
}

ARMdword ShiftLane(ARMdword lane, unsigned bytes, ShiftKind kind, unsigned n) {
  unsigned width = 8 * bytes;
  switch (kind) {
    case ShiftKind::SLL: return n >= width ? 0 : (lane << n) & LaneMask(bytes);
    case ShiftKind::SRL: return n >= width ? 0 : lane >> n;
    case ShiftKind::SRA: {
      ARMsdword v = SignedLane(lane, bytes) >> (n >= width ? width - 1 : n);
      return static_cast<ARMdword>(v) & LaneMask(bytes);
    }
    default: {
      unsigned r = n % width;
      return r == 0 ? lane : (lane >> r | lane << (width - r)) & LaneMask(bytes);
    }
  }
}

template <ShiftKind Kind>
unsigned Shift(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr), amount;
  if (size == 0 || !ShiftAmount(instr, amount))
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword n = wR[WRn(instr)], result = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    result |= PlaceLane(ShiftLane(Lane(n, bytes, i), bytes, Kind, amount), bytes, i);
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, bytes));
  return DONE;
}

unsigned WSRA(Vems_State *s, ARMword instr) { return Shift<ShiftKind::SRA>(s, instr); }
unsigned WSLL(Vems_State *s, ARMword instr) { return Shift<ShiftKind::SLL>(s, instr); }
unsigned WSRL(Vems_State *s, ARMword instr) { return Shift<ShiftKind::SRL>(s, instr); }
unsigned WROR(Vems_State *s, ARMword instr) { return Shift<ShiftKind::ROR>(s, instr); }

// A lane-by-lane operation of wRn and wRm on lanes of size bits 22-23 (byte
// to word); `op` gives the result lane from the two lanes.
template <typename Op>
ARMdword EachLane(ARMword instr, unsigned bytes, Op op) {
  ARMdword n = wR[WRn(instr)], m = wR[WRm(instr)], result = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    result |= PlaceLane(op(Lane(n, bytes, i), Lane(m, bytes, i)), bytes, i);
  return result;
}

// Compares and minimum/maximum; bit 21 makes the lanes signed.
enum class LaneTest { Equal, Greater, Max, Min };

template <LaneTest Test>
unsigned CompareLanes(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  bool is_signed = bit(instr, 21);
  auto greater = [&](ARMdword a, ARMdword b) {
    return is_signed ? SignedLane(a, bytes) > SignedLane(b, bytes) : a > b;
  };
  ARMdword result = EachLane(instr, bytes, [&](ARMdword a, ARMdword b) -> ARMdword {
    switch (Test) {
      case LaneTest::Equal: return a == b ? LaneMask(bytes) : 0;
      case LaneTest::Greater: return greater(a, b) ? LaneMask(bytes) : 0;
      case LaneTest::Max: return greater(a, b) ? a : b;
      default: return greater(a, b) ? b : a;
    }
  });
  SetData(WRd(instr), result);
  if (Test == LaneTest::Equal || Test == LaneTest::Greater)
    SetArithmeticFlags(LaneFlags(result, bytes));
  return DONE;
}

unsigned WCMPEQ(Vems_State *s, ARMword instr) { return CompareLanes<LaneTest::Equal>(s, instr); }
unsigned WCMPGT(Vems_State *s, ARMword instr) { return CompareLanes<LaneTest::Greater>(s, instr); }
unsigned WMAX(Vems_State *s, ARMword instr) { return CompareLanes<LaneTest::Max>(s, instr); }
unsigned WMIN(Vems_State *s, ARMword instr) { return CompareLanes<LaneTest::Min>(s, instr); }

// WADD and WSUB: saturation bits 20-21 none (0), unsigned (1) or signed (3).
template <bool Subtract>
unsigned AddSubtract(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr), saturation = SaturationField(instr);
  if (size == 3 || saturation == 2)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword n = wR[WRn(instr)], m = wR[WRm(instr)], result = 0;
  ARMword casf = 0, ssf = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++) {
    ARMdword a = Lane(n, bytes, i), b = Lane(m, bytes, i);
    ARMsdword sa = SignedLane(a, bytes), sb = SignedLane(b, bytes);
    ARMsdword exact_signed = Subtract ? sa - sb : sa + sb;
    ARMsdword exact_unsigned = static_cast<ARMsdword>(Subtract ? a - b : a + b);
    ARMdword lane = static_cast<ARMdword>(exact_unsigned) & LaneMask(bytes);
    bool carry = Subtract ? a >= b : (a + b) > LaneMask(bytes);
    bool overflow = SignedLane(lane, bytes) != exact_signed;
    bool saturated = false;
    if (saturation == 1)
      lane = Saturate(exact_unsigned, bytes, false, saturated);
    else if (saturation == 3)
      lane = Saturate(exact_signed, bytes, true, saturated);
    ARMword flags = NZ(lane, bytes);
    if (!saturated)
      flags |= ARMword{carry} << 1 | ARMword{overflow};
    casf |= flags << FieldShift(bytes, i);
    ssf |= ARMword{saturated} << SaturationBit(bytes, i);
    result |= PlaceLane(lane, bytes, i);
  }
  SetData(WRd(instr), result);
  SetArithmeticFlags(casf);
  SetSaturationFlags(ssf);
  return DONE;
}

unsigned WADD(Vems_State *s, ARMword instr) { return AddSubtract<false>(s, instr); }
unsigned WSUB(Vems_State *s, ARMword instr) { return AddSubtract<true>(s, instr); }

// Bit 22 chooses halfword lanes over byte lanes.
constexpr unsigned ByteOrHalf(ARMword instr) { return bit(instr, 22) ? 2 : 1; }

unsigned WAVG2(Vems_State *, ARMword instr) {
  unsigned bytes = ByteOrHalf(instr);
  ARMdword round = bit(instr, 20);
  ARMdword result = EachLane(instr, bytes, [&](ARMdword a, ARMdword b) { return (a + b + round) >> 1; });
  ARMword casf = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    casf |= (NZ(Lane(result, bytes, i), bytes) & 4) << FieldShift(bytes, i);
  SetData(WRd(instr), result);
  SetArithmeticFlags(casf);
  return DONE;
}

unsigned WACC(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword n = wR[WRn(instr)], sum = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    sum += Lane(n, bytes, i);
  SetData(WRd(instr), sum);
  return DONE;
}

// The 32-bit sum lands in the low word; the high word counts its wraps.
unsigned WSAD(Vems_State *, ARMword instr) {
  unsigned bytes = ByteOrHalf(instr);
  ARMdword n = wR[WRn(instr)], m = wR[WRm(instr)];
  ARMdword total = bit(instr, 20) ? 0 : wR[WRd(instr)] & 0xFFFFFFFF;
  for (unsigned i = 0; i < LaneCount(bytes); i++) {
    ARMdword a = Lane(n, bytes, i), b = Lane(m, bytes, i);
    total += a > b ? a - b : b - a;
  }
  SetData(WRd(instr), total);
  return DONE;
}

// The 32-bit product of halfword lanes i of wRn and wRm, signed (bit 21) or
// unsigned, widened to 64 bits.
ARMsdword HalfProduct(ARMword instr, unsigned i) {
  ARMdword a = Lane(wR[WRn(instr)], 2, i), b = Lane(wR[WRm(instr)], 2, i);
  if (bit(instr, 21))
    return SignedLane(a, 2) * SignedLane(b, 2);
  return static_cast<ARMsdword>(a * b);
}

unsigned WMUL(Vems_State *, ARMword instr) {
  ARMdword result = 0;
  for (unsigned i = 0; i < 4; i++) {
    auto product = static_cast<ARMdword>(HalfProduct(instr, i));
    result |= PlaceLane(bit(instr, 20) ? product >> 16 : product, 2, i);
  }
  SetData(WRd(instr), result);
  return DONE;
}

unsigned WMAC(Vems_State *, ARMword instr) {
  ARMdword sum = bit(instr, 20) ? 0 : wR[WRd(instr)];
  for (unsigned i = 0; i < 4; i++)
    sum += static_cast<ARMdword>(HalfProduct(instr, i));
  SetData(WRd(instr), sum);
  return DONE;
}

unsigned WMADD(Vems_State *, ARMword instr) {
  ARMdword result = 0;
  for (unsigned i = 0; i < 2; i++) {
    auto sum = static_cast<ARMdword>(HalfProduct(instr, 2 * i) + HalfProduct(instr, 2 * i + 1));
    result |= PlaceLane(sum, 4, i);
  }
  SetData(WRd(instr), result);
  return DONE;
}

// Source lanes of size bits 22-23 (halfword to doubleword), each saturated
// to half its width: wRn's form the low half of the result, wRm's the high.
unsigned WPACK(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr), saturation = SaturationField(instr);
  if (size == 0 || (saturation != 1 && saturation != 3))
    return REFUSED;
  unsigned from = LaneBytes(size), to = from / 2, count = LaneCount(from);
  ARMdword sources[2] = {wR[WRn(instr)], wR[WRm(instr)]}, result = 0;
  ARMword ssf = 0;
  for (unsigned half = 0; half < 2; half++) {
    for (unsigned i = 0; i < count; i++) {
      bool saturated;
      ARMdword lane =
          Saturate(SignedLane(Lane(sources[half], from, i), from), to, saturation == 3, saturated);
      unsigned at = half * count + i;
      result |= PlaceLane(lane, to, at);
      ssf |= ARMword{saturated} << SaturationBit(to, at);
    }
  }
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, to));
  SetSaturationFlags(ssf);
  return DONE;
}

// WUNPCKEH/EL: the upper (High) or lower half of wRn's lanes, each widened,
// sign-extended when bit 21 is set.
template <bool High>
unsigned UnpackExtend(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size), half = LaneCount(bytes) / 2, first = High ? half : 0;
  ARMdword n = wR[WRn(instr)], result = 0;
  for (unsigned i = 0; i < half; i++) {
    ARMdword lane = Lane(n, bytes, first + i);
    if (bit(instr, 21))
      lane = static_cast<ARMdword>(SignedLane(lane, bytes));
    result |= PlaceLane(lane, 2 * bytes, i);
  }
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, 2 * bytes));
  return DONE;
}

// WUNPCKIH/IL: the upper or lower half lanes of wRn and wRm interleaved,
// wRn's lane first.
template <bool High>
unsigned UnpackInterleave(Vems_State *, ARMword instr) {
  unsigned size = SizeField(instr);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size), half = LaneCount(bytes) / 2, first = High ? half : 0;
  ARMdword n = wR[WRn(instr)], m = wR[WRm(instr)], result = 0;
  for (unsigned i = 0; i < half; i++) {
    result |= PlaceLane(Lane(n, bytes, first + i), bytes, 2 * i);
    result |= PlaceLane(Lane(m, bytes, first + i), bytes, 2 * i + 1);
  }
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, bytes));
  return DONE;
}

unsigned WUNPCKEH(Vems_State *s, ARMword instr) { return UnpackExtend<true>(s, instr); }
unsigned WUNPCKEL(Vems_State *s, ARMword instr) { return UnpackExtend<false>(s, instr); }
unsigned WUNPCKIH(Vems_State *s, ARMword instr) { return UnpackInterleave<true>(s, instr); }
unsigned WUNPCKIL(Vems_State *s, ARMword instr) { return UnpackInterleave<false>(s, instr); }

// The selector: bits 0-3 its low nibble, bits 20-23 its high nibble.
unsigned WSHUFH(Vems_State *, ARMword instr) {
  unsigned selector = bits(instr, 0, 3) | bits(instr, 20, 23) << 4;
  ARMdword n = wR[WRn(instr)], result = 0;
  for (unsigned i = 0; i < 4; i++)
    result |= PlaceLane(Lane(n, 2, selector >> (2 * i) & 3), 2, i);
  SetData(WRd(instr), result);
  SetArithmeticFlags(LaneFlags(result, 2));
  return DONE;
}

// ------------------------------------- transfers with the ARM registers

unsigned TMCR(Vems_State *s, ARMword instr) {
  if (WRm(instr) != 0)
    return REFUSED;
  ARMword value = CoreRegister(s, RdField(instr));
  unsigned n = WRn(instr);
  if (n == wCID)
    return DONE;
  if (n == wCon) {
    wC[wCon] &= ~(value & (CUP | MUP));
    return DONE;
  }
  wC[n] = n == wCSSF ? value & 0xFF : value;
  wC[wCon] |= CUP;
  return DONE;
}

unsigned TMRC(Vems_State *s, ARMword instr) {
  if (WRm(instr) != 0 || RdField(instr) == 15)
    return REFUSED;
  s->Reg[RdField(instr)] = wC[WRn(instr)];
  return DONE;
}

// A result in R15 would bypass the pipeline, so Rd 15 is refused.
unsigned TMOVMSK(Vems_State *s, ARMword instr) {
  unsigned size = SizeField(instr);
  if (WRm(instr) != 0 || size == 3 || RdField(instr) == 15)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword n = wR[WRn(instr)];
  ARMword mask = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    mask |= static_cast<ARMword>(TopBit(Lane(n, bytes, i), bytes)) << i;
  s->Reg[RdField(instr)] = mask;
  return DONE;
}

// The lane named by bits 0-2, 0-1 or 0 for bytes, halfwords or words.
constexpr unsigned LaneIndex(ARMword instr, unsigned bytes) {
  return bits(instr, 0, 2) & (LaneCount(bytes) - 1);
}

unsigned TEXTRM(Vems_State *s, ARMword instr) {
  unsigned size = SizeField(instr);
  if (size == 3 || RdField(instr) == 15)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword lane = Lane(wR[WRn(instr)], bytes, LaneIndex(instr, bytes));
  if (bit(instr, 3))
    lane = static_cast<ARMdword>(SignedLane(lane, bytes));
  s->Reg[RdField(instr)] = static_cast<ARMword>(lane);
  return DONE;
}

// TANDC, TORC and TEXTRC read wCASF (wRn field 3) into the CPSR's flags.
bool FlagsTransferForm(ARMword instr) { return RdField(instr) == 15 && WRn(instr) == wCASF; }

template <bool And>
unsigned CombineFlags(Vems_State *s, ARMword instr) {
  unsigned size = SizeField(instr);
  if (!FlagsTransferForm(instr) || WRm(instr) != 0 || size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMword flags = And ? 0xF : 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++) {
    ARMword field = wC[wCASF] >> FieldShift(bytes, i) & 0xF;
    flags = And ? flags & field : flags | field;
  }
  SetFlagsFromTop(s, flags << 28);
  return DONE;
}

unsigned TANDC(Vems_State *s, ARMword instr) { return CombineFlags<true>(s, instr); }
unsigned TORC(Vems_State *s, ARMword instr) { return CombineFlags<false>(s, instr); }

unsigned TEXTRC(Vems_State *s, ARMword instr) {
  unsigned size = SizeField(instr);
  if (!FlagsTransferForm(instr) || bit(instr, 3) || size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  SetFlagsFromTop(s, (wC[wCASF] >> FieldShift(bytes, LaneIndex(instr, bytes)) & 0xF) << 28);
  return DONE;
}

// TBCST and TINSR mark wCon even when their size (bits 6-7) is refused.
unsigned TBCST(Vems_State *s, ARMword instr) {
  wC[wCon] |= MUP;
  unsigned size = bits(instr, 6, 7);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size);
  ARMdword value = CoreRegister(s, RdField(instr)), result = 0;
  for (unsigned i = 0; i < LaneCount(bytes); i++)
    result |= PlaceLane(value, bytes, i);
  wR[WRn(instr)] = result;
  return DONE;
}

unsigned TINSR(Vems_State *s, ARMword instr) {
  wC[wCon] |= MUP;
  unsigned size = bits(instr, 6, 7);
  if (size == 3)
    return REFUSED;
  unsigned bytes = LaneBytes(size), i = LaneIndex(instr, bytes);
  ARMdword &r = wR[WRn(instr)];
  r = (r & ~PlaceLane(LaneMask(bytes), bytes, i)) |
      PlaceLane(CoreRegister(s, RdField(instr)), bytes, i);
  return DONE;
}

// Halves of a register as signed numbers.
constexpr ARMsdword TopHalf(ARMword v) { return static_cast<std::int16_t>(v >> 16); }
constexpr ARMsdword BottomHalf(ARMword v) { return static_cast<std::int16_t>(v & 0xFFFF); }

// TMIA (bits 16-19 0), TMIAPH (8) and TMIAxy (12-15); other values there are
// no iWMMXt instruction.
bool IsMultiplyAccumulate(ARMword instr) {
  unsigned kind = bits(instr, 16, 19);
  return kind == 0 || kind == 8 || kind >= 12;
}

unsigned TMIA(Vems_State *s, ARMword instr) {
  unsigned rm = RmField(instr), rs = RdField(instr);
  if (rm == 15 || rs == 15)
    return REFUSED;
  ARMword a = s->Reg[rm], b = s->Reg[rs];
  ARMdword &acc = wR[bits(instr, 5, 8)];
  unsigned kind = bits(instr, 16, 19);
  if (kind == 0) {
    acc += static_cast<ARMdword>(ARMsdword{static_cast<ARMsword>(a)} * static_cast<ARMsword>(b));
  } else if (kind == 8) {
    acc += static_cast<ARMdword>(TopHalf(a) * TopHalf(b));
    acc += static_cast<ARMdword>(BottomHalf(a) * BottomHalf(b));
  } else {
    ARMsdword x = bit(instr, 17) ? TopHalf(a) : BottomHalf(a);
    ARMsdword y = bit(instr, 16) ? TopHalf(b) : BottomHalf(b);
    acc += static_cast<ARMdword>(x * y);
  }
  wC[wCon] |= MUP;
  return DONE;
}

// ------------------------------------------------------- the key table

using Operation = unsigned (*)(Vems_State *, ARMword);

enum OperationIndex : std::uint8_t {
  NONE, LOGIC, ALIGNI, ALIGNR, SRA, SRL, SLL, ROR, CMPEQ, CMPGT, PACK, UNPCKEH, UNPCKIH,
  UNPCKEL, UNPCKIL, MUL, MAC, MADD, SAD, MAX, MIN, ADD, SUB, ACC, SHUFH, AVG2, MCR_wC, MRC_wC,
  MOVMSK, EXTRM, ANDC, ORC, EXTRC, BCST, INSR, MIA, OPERATION_COUNT
};

constexpr std::array<Operation, OPERATION_COUNT> MakeOperations() {
  std::array<Operation, OPERATION_COUNT> t{};
  t[LOGIC] = Logic, t[ALIGNI] = WALIGNI, t[ALIGNR] = WALIGNR;
  t[SRA] = WSRA, t[SRL] = WSRL, t[SLL] = WSLL, t[ROR] = WROR;
  t[CMPEQ] = WCMPEQ, t[CMPGT] = WCMPGT, t[PACK] = WPACK;
  t[UNPCKEH] = WUNPCKEH, t[UNPCKIH] = WUNPCKIH, t[UNPCKEL] = WUNPCKEL, t[UNPCKIL] = WUNPCKIL;
  t[MUL] = WMUL, t[MAC] = WMAC, t[MADD] = WMADD, t[SAD] = WSAD, t[MAX] = WMAX, t[MIN] = WMIN;
  t[ADD] = WADD, t[SUB] = WSUB, t[ACC] = WACC, t[SHUFH] = WSHUFH, t[AVG2] = WAVG2;
  t[MCR_wC] = TMCR, t[MRC_wC] = TMRC, t[MOVMSK] = TMOVMSK, t[EXTRM] = TEXTRM;
  t[ANDC] = TANDC, t[ORC] = TORC, t[EXTRC] = TEXTRC, t[BCST] = TBCST, t[INSR] = TINSR;
  t[MIA] = TMIA;
  return t;
}

// The routines by index; NONE has none.
constexpr std::array<Operation, OPERATION_COUNT> kOperations = MakeOperations();

// The routine of key (bits 20-23 << 8) | bits 4-11; `op` is bits 20-23.
constexpr OperationIndex KeyOperation(unsigned op, unsigned low) {
  bool odd = op & 1, quarter0 = (op & 3) == 0, quarter1 = (op & 3) == 1;
  bool transfer_size = low == 0x01 || low == 0x05 || low == 0x09 || low == 0x0D;
  if (op == 4 && transfer_size) return BCST;
  if (op == 6 && transfer_size) return INSR;
  if (op == 2 && (low & 1) && low <= 0x1F) return MIA;
  switch (low) {
    case 0x00:
      if (op <= 3) return LOGIC;
      if (op == 8 || op == 9 || op == 0xC || op == 0xD) return AVG2;
      return NONE;
    case 0x02: return op < 8 ? ALIGNI : op < 0xC ? ALIGNR : NONE;
    case 0x04:
    case 0x14: {
      constexpr OperationIndex shifts[4] = {SRA, SLL, SRL, ROR};
      return shifts[op & 3];
    }
    case 0x06: return quarter0 ? CMPEQ : odd ? CMPGT : NONE;
    case 0x08: return PACK;
    case 0x0C: return !odd ? UNPCKEH : quarter1 ? UNPCKIH : NONE;
    case 0x0E: return !odd ? UNPCKEL : quarter1 ? UNPCKIL : NONE;
    case 0x10: return op < 4 ? MUL : op < 8 ? MAC : (op == 8 || op == 0xA) ? MADD : NONE;
    case 0x12: return (op == 0 || op == 1 || op == 4 || op == 5) ? SAD : NONE;
    case 0x16: return odd ? MIN : MAX;
    case 0x18: return ADD;
    case 0x1A: return SUB;
    case 0x1C: return quarter0 ? ACC : NONE;
    case 0x1E: return SHUFH;
    case 0x11: return op == 0 ? MCR_wC : op == 1 ? MRC_wC : NONE;
    case 0x03: return quarter1 ? MOVMSK : NONE;
    case 0x07: return quarter1 ? EXTRM : NONE;
    case 0x13: return quarter1 ? ANDC : NONE;
    case 0x15: return quarter1 ? ORC : NONE;
    case 0x17: return quarter1 ? EXTRC : NONE;
    default: return NONE;
  }
}

constexpr std::array<std::uint8_t, 4096> MakeKeyTable() {
  std::array<std::uint8_t, 4096> table{};
  for (unsigned key = 0; key < table.size(); key++)
    table[key] = KeyOperation(key >> 8, key & 0xFF);
  return table;
}

constexpr std::array<std::uint8_t, 4096> kKeyTable = MakeKeyTable();

// ---------------------------------------------------- loads and stores

// Marks the data abort that the transfer enters when it ends, so that each
// transfer enters it at most once.
void MarkDataAbort(Vems_State *s) {
  if (!s->Aborted)
    s->Aborted = VECTOR_DATA_ABORT;
}

// The memory sees the word-aligned address: a misaligned transfer is the
// unit's own fault to report, never a second one of the memory check.
ARMword WordAddress(Vems_State *s, ARMword address) {
  if ((address & 3) && AlignmentCheck())
    MarkDataAbort(s);
  return address & ~3u;
}

// One word of a transfer; a load counts its internal cycle unless an abort
// is pending.
ARMword LoadWordOfTransfer(Vems_State *s, ARMword address) {
  ARMword word = Vems_LoadWordN(s, WordAddress(s, address));
  if (!s->Aborted)
    Vems_Icycles(s, 1, 0);
  return word;
}

void StoreWordOfTransfer(Vems_State *s, ARMword address, ARMword word) {
  Vems_StoreWordN(s, WordAddress(s, address), word);
}

// Enters the pending data abort, or counts the transfer's internal cycles.
void EndTransfer(Vems_State *s, unsigned icycles) {
  if (s->Aborted)
    Vems_Abort(s, VECTOR_DATA_ABORT);
  else if (icycles)
    Vems_Icycles(s, icycles, 0);
}

// A halfword at an odd address faults with the alignment check on; its lane
// is chosen by address bit 1 alone either way.
ARMword LaneAddress(Vems_State *s, ARMword address, unsigned bytes) {
  if (bytes == 2 && (address & 1) && AlignmentCheck())
    MarkDataAbort(s);
  return address & ~3u;
}

unsigned LaneShift(const Vems_State *s, ARMword address, unsigned bytes) {
  return bytes == 1 ? ByteShift(s, address) : HalfShift(s, address);
}

// What the XScale memory check is told of a lane's access.
int LaneKind(unsigned bytes) { return bytes == 1 ? MEMACC_BYTE : bytes == 2 ? MEMACC_HALF : 0; }

ARMword LoadLane(Vems_State *s, ARMword address, unsigned bytes) {
  s->NumNcycles++;
  ARMword word = GetWord(s, LaneAddress(s, address, bytes), 1, LaneKind(bytes));
  return word >> LaneShift(s, address, bytes) & static_cast<ARMword>(LaneMask(bytes));
}

void StoreLane(Vems_State *s, ARMword address, unsigned bytes, ARMword value) {
  s->NumNcycles++;
  PutLane(s, LaneAddress(s, address, bytes), value, static_cast<ARMword>(LaneMask(bytes)),
          LaneShift(s, address, bytes), 1, LaneKind(bytes));
}

void ReportUnalignedDoubleword(const Vems_State *s, ARMword address, bool load) {
  std::fflush(stdout);
  std::fprintf(stderr,
               load ? "iWMMXt: At addr 0x%x: Unaligned double word load from 0x%x\n"
                    : "iWMMXt: At addr 0x%x: Unaligned double word store to 0x%x\n",
               static_cast<unsigned>((s->Reg[15] - 8) & ~3u), static_cast<unsigned>(address));
}

// Both words: in a little-endian run the low word at the address, in a
// big-endian run the high word.
void TransferDoubleword(Vems_State *s, ARMword address, unsigned r, bool load) {
  if (address & 7) {
    ReportUnalignedDoubleword(s, address, load);
    MarkDataAbort(s);
  }
  bool big = s->bigendSig != 0;
  if (load) {
    ARMword first = LoadWordOfTransfer(s, address);
    ARMword second = LoadWordOfTransfer(s, address + 4);
    ARMword low = big ? second : first, high = big ? first : second;
    SetData(r, ARMdword{high} << 32 | low);
  } else {
    auto low = static_cast<ARMword>(wR[r]), high = static_cast<ARMword>(wR[r] >> 32);
    StoreWordOfTransfer(s, address, big ? high : low);
    StoreWordOfTransfer(s, address + 4, big ? low : high);
  }
  EndTransfer(s, 2);
}

// WLDR and WSTR of bytes, halfwords, words and doublewords (bit 8 and bit
// 22), or of a control register (condition 15).
void LoadStore(Vems_State *s, ARMword instr, ARMword address) {
  bool load = bit(instr, 20);
  unsigned r = RdField(instr);
  if (instr >> 28 == 0xF) {
    if (load) {
      wC[r] = Iwmmxt_Load_Word(s, address);
      wC[wCon] |= MUP;
    } else {
      Iwmmxt_Store_Word(s, address, wC[r]);
    }
    return;
  }
  bool wide = bit(instr, 8), double_size = bit(instr, 22);
  if (wide && double_size)
    return TransferDoubleword(s, address, r, load);
  if (wide) {
    if (load)
      SetData(r, Iwmmxt_Load_Word(s, address));
    else
      Iwmmxt_Store_Word(s, address, static_cast<ARMword>(wR[r]));
    return;
  }
  unsigned bytes = double_size ? 2 : 1;
  if (load)
    SetData(r, LoadLane(s, address, bytes));
  else
    StoreLane(s, address, bytes, static_cast<ARMword>(wR[r]));
  EndTransfer(s, 1);
}

// TMCRR: MCRR to coprocessor 0, wR[bits 0-3] = RdHi : RdLo.
constexpr bool IsTMCRR(ARMword instr) {
  return bits(instr, 20, 24) == 0b00100 && bits(instr, 4, 11) == 0;
}
// TMRRC: MRRC to coprocessor 0 or 1 (the coprocessor field is checked later).
constexpr bool IsTMRRC(ARMword instr) { return bits(instr, 20, 24) == 0b00101; }

}  // namespace

// ------------------------------------------------------------ interfaces

unsigned Process_Instruction(Vems_State *state, ARMword instr) {
  unsigned index = kKeyTable[bits(instr, 20, 23) << 8 | bits(instr, 4, 11)];
  if (index == NONE || (index == MIA && !IsMultiplyAccumulate(instr)))
    return NOT_MINE;
  if (!GateOpen())
    return REFUSED;
  return kOperations[index](state, instr);
}

ARMword Compute_Iwmmxt_Address(Vems_State *state, ARMword instr, bool *refused) {
  unsigned rn = RnField(instr);
  ARMword base = state->Reg[rn];
  ARMword offset = bits(instr, 0, 7) << (bit(instr, 8) ? 2 : 0);
  ARMword address = bit(instr, 23) ? base + offset : base - offset;
  bool pre = bit(instr, 24), write_back = bit(instr, 21);
  *refused = (write_back && rn == 15) || (!pre && !write_back && !bit(instr, 23));
  if (*refused)
    return 0;
  if (write_back)
    state->Reg[rn] = address;
  return pre ? address : base;
}

ARMword Iwmmxt_Load_Word(Vems_State *state, ARMword address) {
  ARMword word = LoadWordOfTransfer(state, address);
  EndTransfer(state, 0);
  return word;
}

void Iwmmxt_Store_Word(Vems_State *state, ARMword address, ARMword word) {
  StoreWordOfTransfer(state, address, word);
  EndTransfer(state, 0);
}

// The slots of coprocessors 0 and 1 refuse every call: the interpreter
// reaches the unit through Vems_HandleIwmmxt before it tries them.
unsigned IwmmxtLDC(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned IwmmxtSTC(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }
unsigned IwmmxtMRC(Vems_State *, unsigned, ARMword, ARMword *) { return CP_CANT; }
unsigned IwmmxtMCR(Vems_State *, unsigned, ARMword, ARMword) { return CP_CANT; }
unsigned IwmmxtCDP(Vems_State *, unsigned, ARMword) { return CP_CANT; }

unsigned Vems_HandleIwmmxt(Vems_State *state, ARMword instr) {
  if (bits(instr, 24, 27) == 0xE) {
    switch (Process_Instruction(state, instr)) {
      case DONE: return 1;
      case REFUSED: Vems_UndefInstr(state, instr); return 1;
      default: return 0;
    }
  }
  if (bits(instr, 25, 27) != 6)
    return 0;
  if (IsTMCRR(instr)) {
    unsigned lo = RdField(instr), hi = RnField(instr);
    if (!GateOpen() || lo == 15 || hi == 15)
      Vems_UndefInstr(state, instr);
    else
      SetData(RmField(instr), ARMdword{state->Reg[hi]} << 32 | state->Reg[lo]);
    return 1;
  }
  if (bits(instr, 9, 11) != 0)
    return 0;
  if (bit(instr, 20) && IsTMRRC(instr)) {
    unsigned lo = RdField(instr), hi = RnField(instr);
    if (!GateOpen() || lo == 15 || hi == 15 || bits(instr, 4, 11) != 0) {
      Vems_UndefInstr(state, instr);
    } else {
      state->Reg[lo] = static_cast<ARMword>(wR[RmField(instr)]);
      state->Reg[hi] = static_cast<ARMword>(wR[RmField(instr)] >> 32);
    }
    return 1;
  }
  bool refused = true;
  ARMword address = 0;
  if (GateOpen())
    address = Compute_Iwmmxt_Address(state, instr, &refused);
  if (refused)
    Vems_UndefInstr(state, instr);
  else
    LoadStore(state, instr, address);
  return 1;
}

int Fetch_Iwmmxt_Register(unsigned reg, unsigned char *memory) {
  if (reg < 16) {
    ARMword words[2] = {static_cast<ARMword>(wR[reg]), static_cast<ARMword>(wR[reg] >> 32)};
    std::memcpy(memory, words, sizeof words);
    return sizeof words;
  }
  if (reg < 32) {
    std::memcpy(memory, &wC[reg - 16], sizeof(ARMword));
    return sizeof(ARMword);
  }
  return 0;
}

int Store_Iwmmxt_Register(unsigned reg, const unsigned char *memory) {
  if (reg < 16) {
    ARMword words[2];
    std::memcpy(words, memory, sizeof words);
    wR[reg] = ARMdword{words[1]} << 32 | words[0];
    return sizeof words;
  }
  if (reg < 32) {
    std::memcpy(&wC[reg - 16], memory, sizeof(ARMword));
    return sizeof(ARMword);
  }
  return 0;
}

}  // namespace armsim
