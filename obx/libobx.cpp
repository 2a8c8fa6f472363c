// Small services of the library: heap allocation that records the error
// instead of ending the program, byte-order access, bit fields, LEB128
// numbers, the generic section-contents operations and the shared stubs.
#include "libobx.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace obxlib {

// ---------------------------------------------------------------- heap

bool _obx_checked_product(obx_size_type count, obx_size_type size, obx_size_type *product) {
  // The product is formed in 64 bits, so the excess is still there to be tested. Two operands
  // below 0x10000 give at most 0xFFFE0001, which fits, so the limit matters only when one is
  // larger: 0x10000 times 0x10000 is 0x100000000 and is refused. On refusal *product stays unset.
  std::uint64_t wide = std::uint64_t{count} * size;
  if ((count >= 0x10000 || size >= 0x10000) && wide > 0xFFFFFFFFu) {
    obx_set_error(obx_error_no_memory);
    return false;
  }
  *product = static_cast<obx_size_type>(wide);
  return true;
}

// A null result for size 0 is not an error, since malloc may answer that way; callers must not
// take null alone as failure when the size can be zero.
void *obx_malloc(obx_size_type size) {
  void *block = std::malloc(size);
  if (block == nullptr && size != 0)
    obx_set_error(obx_error_no_memory);
  return block;
}

void *obx_malloc2(obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_malloc(total) : nullptr;
}

void *obx_zmalloc(obx_size_type size) {
  void *block = obx_malloc(size);
  if (block != nullptr)
    std::memset(block, 0, size);
  return block;
}

void *obx_zmalloc2(obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_zmalloc(total) : nullptr;
}

// On failure the old block is still allocated and still the caller's, so the result must not
// overwrite the only pointer to it before the null test.
void *obx_realloc(void *block, obx_size_type size) {
  void *grown = block == nullptr ? std::malloc(size) : std::realloc(block, size);
  if (grown == nullptr && size != 0)
    obx_set_error(obx_error_no_memory);
  return grown;
}

// An overflowing product returns null before obx_realloc is reached, leaving block untouched.
void *obx_realloc2(void *block, obx_size_type count, obx_size_type size) {
  obx_size_type total;
  return _obx_checked_product(count, size, &total) ? obx_realloc(block, total) : nullptr;
}

// Takes over block in every case: it is resized, or freed on failure and on size 0. The caller
// must not use or free the old pointer afterwards. The null for size 0 comes without an error
// being set.
void *obx_realloc_or_free(void *block, obx_size_type size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void *grown = obx_realloc(block, size);
  if (grown == nullptr)
    std::free(block);
  return grown;
}

// ---------------------------------------------------------------- byte order

namespace {

const obx_byte *bytes(const void *p) { return static_cast<const obx_byte *>(p); }
obx_byte *bytes(void *p) { return static_cast<obx_byte *>(p); }

// n bytes, most significant first when big.
std::uint64_t get_n(const void *p, int n, bool big) {
  // Each step shifts in the next lower byte, so the index runs forward for big-endian and backward
  // for little-endian. Bytes 12 34 give 0x1234 when big, 0x3412 when not. The 64-bit accumulator
  // limits n to 8. Single-byte access means p needs no alignment.
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i)
    v = (v << 8) | bytes(p)[big ? i : n - 1 - i];
  return v;
}

// Stores the low n bytes of v and drops higher bits; step i handles the byte of weight 8 * i,
// which goes last when big and first when not.
void put_n(std::uint64_t v, void *p, int n, bool big) {
  for (int i = 0; i < n; ++i)
    bytes(p)[big ? n - 1 - i : i] = static_cast<obx_byte>(v >> (8 * i));
}

// Narrowing to 16 bits first makes bit 15 the sign, which the widening return then extends: 0xFFFE
// becomes -2.
obx_signed_vma sign16(obx_vma v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

}  // namespace

obx_vma obx_getb16(const void *p) { return static_cast<obx_vma>(get_n(p, 2, true)); }
obx_vma obx_getl16(const void *p) { return static_cast<obx_vma>(get_n(p, 2, false)); }
obx_signed_vma obx_getb_signed_16(const void *p) { return sign16(obx_getb16(p)); }
obx_signed_vma obx_getl_signed_16(const void *p) { return sign16(obx_getl16(p)); }
obx_vma obx_getb32(const void *p) { return static_cast<obx_vma>(get_n(p, 4, true)); }
obx_vma obx_getl32(const void *p) { return static_cast<obx_vma>(get_n(p, 4, false)); }
obx_signed_vma obx_getb_signed_32(const void *p) { return static_cast<obx_signed_vma>(obx_getb32(p)); }
obx_signed_vma obx_getl_signed_32(const void *p) { return static_cast<obx_signed_vma>(obx_getl32(p)); }
std::uint64_t obx_getb64(const void *p) { return get_n(p, 8, true); }
std::uint64_t obx_getl64(const void *p) { return get_n(p, 8, false); }
std::int64_t obx_getb_signed_64(const void *p) { return static_cast<std::int64_t>(obx_getb64(p)); }
std::int64_t obx_getl_signed_64(const void *p) { return static_cast<std::int64_t>(obx_getl64(p)); }
void obx_putb16(obx_vma value, void *p) { put_n(value, p, 2, true); }
void obx_putl16(obx_vma value, void *p) { put_n(value, p, 2, false); }
void obx_putb32(obx_vma value, void *p) { put_n(value, p, 4, true); }
void obx_putl32(obx_vma value, void *p) { put_n(value, p, 4, false); }
void obx_putb64(std::uint64_t value, void *p) { put_n(value, p, 8, true); }
void obx_putl64(std::uint64_t value, void *p) { put_n(value, p, 8, false); }

// The order is fixed as big-endian whatever the target of abx uses; a short write counts as
// failure.
obx_boolean obx_write_bigendian_4byte_int(obx *abx, unsigned int value) {
  obx_byte buffer[4];
  obx_putb32(value, buffer);
  return obx_bwrite(buffer, 4, abx) == 4;
}

// The width must be whole bytes, at most 64 bits, or the call ends in _obx_abort. A width of 0
// writes nothing.
void obx_put_bits(std::uint64_t value, void *address, int bits, obx_boolean big_p) {
  if (bits % 8 != 0 || bits > 64)
    _obx_abort("libobx", 802, "obx_put_bits");
  put_n(value, address, bits / 8, big_p != 0);
}

// Same width rule as obx_put_bits. The result is zero-extended, so a caller wanting a signed field
// must extend it.
std::uint64_t obx_get_bits(const void *address, int bits, obx_boolean big_p) {
  if (bits % 8 != 0 || bits > 64)
    _obx_abort("libobx", 823, "obx_get_bits");
  return get_n(address, bits / 8, big_p != 0);
}

// ---------------------------------------------------------------- generic operations

obx_boolean _obx_generic_get_section_contents(obx *abx, asection *section, void *buffer, file_ptr offset,
                                              obx_size_type count) {
  // An empty request succeeds before the range check, whatever the offset, and leaves the file
  // position alone.
  if (count == 0)
    return TRUE;
  obx_size_type limit = readable_size(section);
  // The sign is tested before the cast, which would turn a negative offset into a huge one, and
  // the sum is taken in 64 bits so it cannot wrap. With a limit of 0x100, offset 0xF0 allows 0x10
  // bytes but not 0x11.
  if (offset < 0 || static_cast<std::uint64_t>(offset) + count > limit) {
    obx_set_error(obx_error_invalid_operation);
    return FALSE;
  }
  return obx_seek(abx, section->filepos + offset, SEEK_SET) == 0 && obx_bread(buffer, count, abx) == count;
}

obx_boolean _obx_generic_get_section_contents_in_window(obx *, asection *, obx_window *, file_ptr, obx_size_type) {
  _obx_abort("libobx", 910, "_obx_generic_get_section_contents_in_window");
}

obx_boolean _obx_generic_set_section_contents(obx *abx, asection *section, const void *data, file_ptr offset,
                                              obx_size_type count) {
  if (count == 0)
    return TRUE;
  return obx_seek(abx, section->filepos + offset, SEEK_SET) == 0 && obx_bwrite(data, count, abx) == count;
}

obx_boolean _obx_generic_find_line(obx *, asymbol **, asymbol *, const char **, unsigned int *) { return FALSE; }

obx_boolean _obx_generic_init_private_section_data(obx *, asection *, obx *, asection *, obx_link_info *) {
  return TRUE;
}

// Targets that prefix symbols with an underscore mark local labels with L, others with a dot. An
// empty name matches neither.
obx_boolean obx_generic_is_local_label_name(obx *abx, const char *name) {
  char local = abx->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == local;
}

obx_boolean _obx_generic_verify_endian_match(obx *input, obx *output) {
  obx_endian in = input->xvec->byteorder;
  obx_endian out = output->xvec->byteorder;
  // An unknown order on either side is compatible with anything, so formats without a byte order
  // can be mixed freely.
  if (in == out || in == OBX_ENDIAN_UNKNOWN || out == OBX_ENDIAN_UNKNOWN)
    return TRUE;
  if (in == OBX_ENDIAN_LITTLE)
    (*_obx_error_handler)(_("%B: compiled for a little endian system and target is big endian"), input);
  else
    (*_obx_error_handler)(_("%B: compiled for a big endian system and target is little endian"), input);
  obx_set_error(obx_error_wrong_format);
  return FALSE;
}

asymbol *_obx_generic_make_empty_symbol(obx *abx) {
  auto *symbol = static_cast<asymbol *>(obx_zalloc(abx, sizeof(asymbol)));
  if (symbol != nullptr)
    symbol->the_obx = abx;
  return symbol;
}

// ---------------------------------------------------------------- shared stubs

long _obx_norelocs_get_reloc_upper_bound(obx *, asection *) { return sizeof(arelent *); }

// The list still needs its null terminator, for which _obx_norelocs_get_reloc_upper_bound reserves
// one pointer.
long _obx_norelocs_canonicalize_reloc(obx *, asection *, arelent **relocations, asymbol **) {
  relocations[0] = nullptr;
  return 0;
}

obx_boolean _obx_nocore_core_file_matches_executable_p(obx *, obx *) {
  obx_set_error(obx_error_invalid_operation);
  return FALSE;
}

char *_obx_nocore_core_file_failing_command(obx *) {
  obx_set_error(obx_error_invalid_operation);
  return nullptr;
}

// The 0 is no signal number; the error set here marks it as a failure.
int _obx_nocore_core_file_failing_signal(obx *) {
  obx_set_error(obx_error_invalid_operation);
  return 0;
}

const obx_target *_obx_dummy_target(obx *) {
  obx_set_error(obx_error_wrong_format);
  return nullptr;
}

// ---------------------------------------------------------------- numbers

unsigned int obx_log2(obx_vma x) {
  // Rounds down: 8 and 9 both give 3. Inputs 0 and 1 skip the loop and give 0.
  unsigned int result = 0;
  while (x > 1) {
    x >>= 1;
    ++result;
  }
  return result;
}

namespace {

// Shared walk of both LEB128 readers; *last receives the final byte.
obx_vma read_leb128(const obx_byte *buffer, const obx_byte *end, unsigned int *length, obx_boolean *unterminated,
                    unsigned int *shift_out, obx_byte *last) {
  obx_vma result = 0;
  unsigned int shift = 0;
  unsigned int count = 0;
  // Starting with the continuation bit set makes an empty buffer come out as unterminated, with
  // length 0 and value 0.
  obx_byte byte = 0x80;
  while (buffer < end) {
    byte = *buffer++;
    ++count;
    // Groups of seven bits arrive lowest first: E8 07 gives 0x68 + (7 << 7) = 1000. Bits from
    // position 32 up are dropped, yet their bytes are still consumed, so *length leads to the next
    // item even after an overlong number.
    if (shift < 32)
      result |= static_cast<obx_vma>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0)
      break;
  }
  if (length != nullptr)
    *length = count;
  if (unterminated != nullptr)
    *unterminated = (byte & 0x80) != 0;
  *shift_out = shift;
  *last = byte;
  return result;
}

}  // namespace

obx_vma read_unsigned_leb128(obx *, const obx_byte *buffer, const obx_byte *end, unsigned int *length,
                             obx_boolean *unterminated) {
  unsigned int shift;
  obx_byte last;
  return read_leb128(buffer, end, length, unterminated, &shift, &last);
}

obx_signed_vma read_signed_leb128(obx *, const obx_byte *buffer, const obx_byte *end, unsigned int *length,
                                  obx_boolean *unterminated) {
  unsigned int shift;
  obx_byte last;
  obx_vma result = read_leb128(buffer, end, length, unterminated, &shift, &last);
  // Bit 0x40 of the final byte is the sign. The single byte 7E leaves shift at 7, and filling from
  // bit 7 up gives -2. After five bytes shift is 35: the data already reached bit 31, and shifting
  // by that much would be undefined.
  if (shift < 32 && (last & 0x40) != 0)
    result |= ~obx_vma{0} << shift;
  return static_cast<obx_signed_vma>(result);
}

// ---------------------------------------------------------------- notices

void warn_deprecated(const char *what, const char *file, int line, const char *function) {
  // Remembers earlier callers for the whole process without a table, by collecting the zero bits
  // of their function addresses. A repeated function adds no new bit and stays silent; so does a
  // different one whose zero bits were all seen before. A null function sets every bit and
  // silences all later notices.
  static std::uintptr_t mask = 0;
  std::uintptr_t complement = ~reinterpret_cast<std::uintptr_t>(function);
  if ((complement & ~mask) == 0)
    return;
  mask |= complement;
  if (function != nullptr)
    std::fprintf(stderr, _("Deprecated %s called at %s line %d in %s\n"), what, file, line, function);
  else
    std::fprintf(stderr, _("Deprecated %s called\n"), what);
}

}  // namespace obxlib
