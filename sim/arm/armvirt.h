// Simulated memory: 64 KiB pages of host words made on first touch.  Checked
// accesses count a bus cycle and run the XScale memory check; safe accesses
// (loader, simulator interface, semihosting) do neither.  A `check` of 0 on
// a counted access leaves the check out, for callers that know it is off.
// Every access is one table index, one null test and one host-word access.
#pragma once

#include <type_traits>

#include "armdefs.h"

namespace armsim {

// Exit statuses when a page cannot be made.
constexpr int PAGE_FAIL_READ = 12;
constexpr int PAGE_FAIL_WRITE = 13;

// The word of `page` that holds `address`, indexed by the byte offset of
// the word, which saves the shift of a word index.
template <typename Word>
[[gnu::always_inline]] inline Word *WordAt(Word *page, ARMword address) {
  using Byte = std::conditional_t<std::is_const_v<Word>, const unsigned char, unsigned char>;
  return reinterpret_cast<Word *>(reinterpret_cast<Byte *>(page) + (address & 0xFFFC));
}

[[gnu::always_inline]] inline ARMword *Vems_WordPtr(Vems_State *state, ARMword address, int status) {
  ARMword *page = state->MemDataPtr[address >> PAGE_SHIFT];
  if (page == nullptr) [[unlikely]]
    page = Vems_NewPage(state, address, status);
  return WordAt(page, address);
}

// `kind` tells the XScale check what the access is (MEMACC_*).
[[gnu::always_inline]] inline ARMword GetWord(Vems_State *state, ARMword address, int check,
                                              int kind = 0) {
  if (check && state->XScaleMemCheck) [[unlikely]]
    XScale_check_memacc(state, &address, kind);
  return *Vems_WordPtr(state, address, PAGE_FAIL_READ);
}

inline void PutWord(Vems_State *state, ARMword address, ARMword data, int check) {
  if (check && state->XScaleMemCheck) [[unlikely]]
    XScale_check_memacc(state, &address, MEMACC_STORE);
  if (address == 8) [[unlikely]]
    SWI_vector_installed = 1;
  *Vems_WordPtr(state, address, PAGE_FAIL_WRITE) = data;
}

inline unsigned ByteShift(const Vems_State *state, ARMword address) {
  return ((address & 3) ^ (3 * state->bigendSig)) * 8;
}

inline unsigned HalfShift(const Vems_State *state, ARMword address) {
  return ((address & 2) ^ (2 * state->bigendSig)) * 8;
}

// A narrow store: read, change the lane, write back.  The check sees it once,
// as the store it is, and both halves use the address it gives.
inline void PutLane(Vems_State *state, ARMword address, ARMword data, ARMword mask,
                    unsigned shift, int check, int kind) {
  if (check && state->XScaleMemCheck) [[unlikely]]
    XScale_check_memacc(state, &address, kind | MEMACC_STORE);
  ARMword word = GetWord(state, address, 0);
  word = (word & ~(mask << shift)) | ((data & mask) << shift);
  PutWord(state, address, word, 0);
}

// Instruction fetches are relocated by the XScale process identifier, never
// tested for alignment or breakpoints; the split Thumb fetch relocates both
// of its words.
[[gnu::always_inline]] inline ARMword Vems_ReLoadInstr(Vems_State *state, ARMword address, ARMword size) {
  if (size == 2 && (address & 2)) {
    ARMword lo_address = address, hi_address = address + 4;
    if (state->XScaleMemCheck) [[unlikely]] {
      XScale_check_memacc(state, &lo_address, MEMACC_FETCH);
      XScale_check_memacc(state, &hi_address, MEMACC_FETCH);
    }
    ARMword lo = GetWord(state, lo_address, 0);
    ARMword hi = GetWord(state, hi_address, 0);
    return state->bigendSig ? (lo << 16) | (hi >> 16) : (hi << 16) | (lo >> 16);
  }
  return GetWord(state, address, 1, MEMACC_FETCH);
}

[[gnu::always_inline]] inline ARMword Vems_LoadInstrS(Vems_State *state, ARMword address, ARMword size) {
  state->NumScycles++;
  return Vems_ReLoadInstr(state, address, size);
}

inline ARMword Vems_LoadInstrN(Vems_State *state, ARMword address, ARMword size) {
  state->NumNcycles++;
  return Vems_ReLoadInstr(state, address, size);
}

inline ARMword Vems_ReadWord(Vems_State *state, ARMword address) {
  return GetWord(state, address, 1);
}

inline ARMword Vems_LoadWordS(Vems_State *state, ARMword address, int check = 1) {
  state->NumScycles++;
  return GetWord(state, address, check);
}

inline ARMword Vems_LoadWordN(Vems_State *state, ARMword address, int check = 1) {
  state->NumNcycles++;
  return GetWord(state, address, check);
}

inline ARMword Vems_LoadHalfWord(Vems_State *state, ARMword address, int check = 1) {
  state->NumNcycles++;
  return (GetWord(state, address, check, MEMACC_HALF) >> HalfShift(state, address)) & 0xFFFF;
}

inline ARMword Vems_ReadByte(Vems_State *state, ARMword address, int check = 1) {
  return (GetWord(state, address, check, MEMACC_BYTE) >> ByteShift(state, address)) & 0xFF;
}

inline ARMword Vems_LoadByte(Vems_State *state, ARMword address, int check = 1) {
  state->NumNcycles++;
  return Vems_ReadByte(state, address, check);
}

inline void Vems_WriteWord(Vems_State *state, ARMword address, ARMword data) {
  PutWord(state, address, data, 1);
}

inline void Vems_StoreWordS(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  state->NumScycles++;
  PutWord(state, address, data, check);
}

inline void Vems_StoreWordN(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  state->NumNcycles++;
  PutWord(state, address, data, check);
}

inline void Vems_StoreHalfWord(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  state->NumNcycles++;
  PutLane(state, address, data, 0xFFFF, HalfShift(state, address), check, MEMACC_HALF);
}

inline void Vems_WriteByte(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  PutLane(state, address, data, 0xFF, ByteShift(state, address), check, MEMACC_BYTE);
}

inline void Vems_StoreByte(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  state->NumNcycles++;
  Vems_WriteByte(state, address, data, check);
}

inline ARMword Vems_SwapWord(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  state->NumNcycles++;
  ARMword old = GetWord(state, address, check);
  state->NumNcycles++;
  PutWord(state, address, data, check);
  return old;
}

inline ARMword Vems_SwapByte(Vems_State *state, ARMword address, ARMword data, int check = 1) {
  ARMword old = Vems_LoadByte(state, address, check);
  Vems_StoreByte(state, address, data, check);
  return old;
}

inline ARMword Vems_SafeReadByte(Vems_State *state, ARMword address) {
  return (GetWord(state, address, 0) >> ByteShift(state, address)) & 0xFF;
}

inline void Vems_SafeWriteByte(Vems_State *state, ARMword address, ARMword data) {
  PutLane(state, address, data, 0xFF, ByteShift(state, address), 0, MEMACC_BYTE);
}

}  // namespace armsim
