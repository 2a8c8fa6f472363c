// The dynamic hash sections.  The bucket count comes from a fixed table of
// counts, or with optimisation from the cheapest candidate for the hashes.
// ".hash" is only sized here (the final link fills it from each symbol's
// stored hash); ".zyx.hash" is built whole, and the hashed symbols move to
// the top of the dynamic symbol table, grouped by bucket, to match it.
#include "elflink-hash.h"

#include "elf-strtab.h"
#include "elf-versions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace obxlib {

namespace {

// Ascending and ended by 0; plain_bucket_count depends on both, since it stops at the first entry
// above the symbol count or at the 0.
constexpr obx_size_type elf_buckets[] = {1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031, 2053, 4099, 8209,
                                         16411, 32771, 0};

// Picks the largest table entry not above nsyms: 100 symbols give 97 buckets, 40 give 37, and none
// gives 1. Counts beyond the table stay at 32771. With zyx_flag the result is at least 2.
obx_size_type plain_bucket_count(unsigned long nsyms, int zyx_flag) {
  obx_size_type best = 1;
  for (const obx_size_type *b = elf_buckets; *b != 0 && *b <= nsyms; ++b)
    best = *b;
  return zyx_flag && best < 2 ? 2 : best;
}

}  // namespace

// Returns 0 only when the counting array cannot be allocated, so callers treat 0 as failure. With
// optimisation it tries each bucket count from a quarter of nsyms to just below twice nsyms, which
// takes time quadratic in the number of symbols.
obx_size_type compute_bucket_count(obx_link_info *info, const unsigned long *hashcodes, unsigned long nsyms,
                                   int zyx_flag) {
  if (!info->optimize)
    return plain_bucket_count(nsyms, zyx_flag);
  // No symbols: one empty bucket, where the search would answer none.
  if (nsyms == 0)
    return 1;
  // This default stands if the search range is empty. For zyx_flag it is kept off multiples of 32,
  // so 16 symbols give 33 rather than 32.
  obx_size_type best_size = 2 * static_cast<obx_size_type>(nsyms);
  if (zyx_flag && best_size % 32 == 0)
    ++best_size;
  const std::uint64_t min_size = std::max<std::uint64_t>(nsyms / 4, zyx_flag ? 2 : 1);
  const std::uint64_t max_size = 2 * static_cast<std::uint64_t>(nsyms);
  // The range is empty for a single symbol with zyx_flag, where both bounds are 2; the default of
  // 2 is then the answer.
  if (min_size >= max_size)
    return best_size;
  // One array sized for the upper bound serves all candidates, because each candidate is below
  // max_size; only its first candidate slots are cleared and used per round.
  auto *counts = static_cast<unsigned long *>(std::malloc(max_size * sizeof(unsigned long)));
  if (counts == nullptr)
    return 0;
  const std::uint64_t entry_size = get_elf_backend_data(info->output_obx)->s->sizeof_hash_entry;
  const std::uint64_t dynsymcount = elf_hash_table(info)->dynsymcount;
  std::uint64_t best_cost = ~std::uint64_t{0};
  for (std::uint64_t candidate = min_size; candidate < max_size; ++candidate) {
    // A bucket count divisible by 32 would make the bucket number fix the low five bits of the
    // hash, the same bits that help choose the first bloom bit in elf_renumber_zyx_hash_syms.
    if (zyx_flag && candidate % 32 == 0)
      continue;
    std::fill(counts, counts + candidate, 0ul);
    for (unsigned long i = 0; i < nsyms; ++i)
      ++counts[hashcodes[i] % candidate];
    // The cost is a fixed table size plus the squares of the bucket lengths, which favours even
    // spreading: four symbols split 2 and 2 add 8, split 3 and 1 add 10.
    std::uint64_t cost = (2 + dynsymcount) * entry_size;
    for (std::uint64_t j = 0; j < candidate; ++j)
      cost += static_cast<std::uint64_t>(counts[j]) * counts[j];
    // Larger tables are penalised by the square of the 4096-byte blocks their buckets span. With
    // 4-byte entries 1023 buckets keep a factor of 1, while 1024 give 2 and so four times the
    // cost.
    const std::uint64_t factor = candidate / (4096 / entry_size) + 1;
    cost *= factor * factor;
    // The strict comparison keeps the smaller bucket count when two cost the same.
    if (cost < best_cost) {
      best_cost = cost;
      best_size = candidate;
    }
  }
  std::free(counts);
  return best_size;
}

// The default test for a place in .zyx.hash, used when the back end supplies none. It refuses
// symbols forced local, undefined ones, and definitions whose section has no output section; such
// symbols may still have a dynamic index.
obx_boolean _obx_elf_hash_symbol(elf_link_hash_entry *h) {
  if (h->forced_local || h->root.type == obx_link_hash_undefined || h->root.type == obx_link_hash_undefweak)
    return FALSE;
  if ((h->root.type == obx_link_hash_defined || h->root.type == obx_link_hash_defweak) &&
      h->root.u.def.section->output_section == nullptr)
    return FALSE;
  return TRUE;
}

namespace {

// A warning entry stands in front of another symbol, whose dynamic index and name are the ones
// wanted. The traversal callbacks call this before reading anything else from the entry.
elf_link_hash_entry *real_entry(elf_link_hash_entry *h) {
  if (h->root.type == obx_link_hash_warning)
    return reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// A hash function over a symbol's name without its version.
template <unsigned long (*hash)(const char *)>
bool unversioned_hash(const char *name, unsigned long *value) {
  // The name is cut at the first '@', so "foo@V1" and "foo@@V1" both hash as "foo". The copy
  // exists because the hash functions take a terminated string; false means that this copy could
  // not be allocated.
  const char *at = std::strchr(name, '@');
  if (at == nullptr) {
    *value = hash(name);
    return true;
  }
  const std::size_t length = static_cast<std::size_t>(at - name);
  auto *cut = static_cast<char *>(obx_malloc(length + 1));
  if (cut == nullptr)
    return false;
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  *value = hash(cut);
  std::free(cut);
  return true;
}

asection *dynamic_section(obx_link_info *info, const char *name) {
  return obx_get_section_by_name(elf_hash_table(info)->dynobj, name);
}

// ---------------------------------------------------------------- .hash

struct hash_codes {
  std::vector<unsigned long> values;
  // Returning FALSE from the callback ends the traversal but does not tell the caller why, so the
  // failure is kept here.
  bool failed = false;
};

obx_boolean elf_collect_hash_codes(elf_link_hash_entry *h, void *data) {
  auto *codes = static_cast<hash_codes *>(data);
  h = real_entry(h);
  // An index of -1 marks a symbol outside the dynamic symbol table.
  if (h->dynindx == -1)
    return TRUE;
  unsigned long value = 0;
  if (!unversioned_hash<obx_elf_hash>(h->root.root.string, &value)) {
    codes->failed = true;
    return FALSE;
  }
  codes->values.push_back(value);
  h->u.elf_hash_value = static_cast<std::uint32_t>(value);
  return TRUE;
}

// The width comes from the section's header entry size, and any width other than 1, 2, 4 or 8
// aborts.
void put_hash_word(obx *output, unsigned int entry_size, obx_vma value, obx_byte *at) {
  switch (entry_size) {
    case 1:
      obx_put_8(output, static_cast<unsigned>(value), at);
      break;
    case 2:
      obx_put_16(output, value, at);
      break;
    case 4:
      obx_put_32(output, value, at);
      break;
    case 8:
      obx_put_64(output, value, at);
      break;
    default:
      _obx_abort(__FILE__, __LINE__, "put_hash_word");
  }
}

// ---------------------------------------------------------------- .zyx.hash

struct collect_zyx_hash_codes {
  obx *output_obx;
  const elf_backend_data *bed;
  unsigned long nsyms = 0;
  // Size of the bloom filter in bits, a power of two.
  unsigned long maskbits = 0;
  std::vector<unsigned long> hashcodes;
  // The hash by (old) dynamic index.
  std::vector<unsigned long> hashval;
  // Per bucket: the next dynamic index, and the symbols still to place.
  std::vector<unsigned long> indx;
  // Starts as the bucket's length and falls by one per symbol placed; reaching 1 identifies the
  // last symbol of the bucket.
  std::vector<unsigned long> counts;
  std::vector<obx_vma> bitmask;
  // Start of the chain words, after the header, bloom filter and buckets, not the start of the
  // section.
  obx_byte *contents = nullptr;
  // The lowest old index of a hashed symbol, or -1 before one is found. Symbols below it need not
  // move.
  long min_dynindx = -1;
  unsigned long bucketcount = 0;
  // First dynamic index of the hashed symbols, and so the index that chain word 0 describes.
  unsigned long symindx = 0;
  // The next index to give an unhashed symbol that has to move down.
  long local_indx = 0;
  unsigned int shift1 = 0;
  unsigned int shift2 = 0;
  unsigned long mask = 0;
  bool error = false;
};

obx_boolean hashed(const collect_zyx_hash_codes *s, elf_link_hash_entry *h) {
  return s->bed->elf_hash_symbol != nullptr ? s->bed->elf_hash_symbol(h) : _obx_elf_hash_symbol(h);
}

// Gathers the hashes before anything is numbered, as the bucket count depends on the whole set.
// hashval has dynsymcount slots, so each dynamic index met here must be below that count.
obx_boolean elf_collect_zyx_hash_codes(elf_link_hash_entry *h, void *data) {
  auto *s = static_cast<collect_zyx_hash_codes *>(data);
  h = real_entry(h);
  if (h->dynindx == -1 || !hashed(s, h))
    return TRUE;
  unsigned long value = 0;
  if (!unversioned_hash<obx_elf_zyx_hash>(h->root.root.string, &value)) {
    s->error = true;
    return FALSE;
  }
  s->hashcodes.push_back(value);
  s->hashval[static_cast<std::size_t>(h->dynindx)] = value;
  ++s->nsyms;
  if (s->min_dynindx < 0 || h->dynindx < s->min_dynindx)
    s->min_dynindx = h->dynindx;
  return TRUE;
}

// Gives symbols their final indices while filling the bloom filter and chains. With six indices
// and hashed symbols at 2, 4 and 5, symindx is 3: an unhashed symbol at 1 stays, one at 3 moves to
// 2, and the hashed ones take 3 to 5 by bucket. A symbol must be renumbered only once, since
// hashval is looked up by its old index.
obx_boolean elf_renumber_zyx_hash_syms(elf_link_hash_entry *h, void *data) {
  auto *s = static_cast<collect_zyx_hash_codes *>(data);
  h = real_entry(h);
  if (h->dynindx == -1)
    return TRUE;
  if (!hashed(s, h)) {
    if (h->dynindx >= s->min_dynindx)
      h->dynindx = static_cast<std::int32_t>(s->local_indx++);
    return TRUE;
  }
  const unsigned long value = s->hashval[static_cast<std::size_t>(h->dynindx)];
  const unsigned long bucket = value % s->bucketcount;
  const unsigned long maskwords = s->maskbits >> s->shift1;
  // The number of words is a power of two, so subtracting one gives a mask for the word number.
  // Two bits are then set in the same word, one from the low hash bits and one from the bits above
  // shift2.
  obx_vma &word = s->bitmask[(value >> s->shift1) & (maskwords - 1)];
  word |= obx_vma{1} << (value & s->mask);
  word |= obx_vma{1} << ((value >> s->shift2) & s->mask);
  // The lowest bit of a chain word marks the end of its bucket, at the expense of that hash bit:
  // 0x1235 is stored as 0x1234 in mid-bucket and as 0x1235 at the end.
  unsigned long chain = value & ~1ul;
  if (s->counts[bucket] == 1)
    chain |= 1;
  obx_put_32(s->output_obx, chain, s->contents + (s->indx[bucket] - s->symindx) * 4);
  --s->counts[bucket];
  h->dynindx = static_cast<std::int32_t>(s->indx[bucket]++);
  return TRUE;
}

unsigned int floor_log2(unsigned long value) {
  unsigned int log = 0;
  while (value >>= 1)
    ++log;
  return log;
}

// The bloom-filter geometry for nsyms hashed symbols.
void choose_bloom(collect_zyx_hash_codes &s, unsigned int arch_size) {
  // For 100 symbols the logarithm starts at 7; bit 5 of 100 is set, so 3 is added, giving 1024
  // bits. For 70 that bit is clear, so 2 is added, giving 512. Fewer than four symbols get 32
  // bits.
  unsigned int maskbitslog2 = floor_log2(s.nsyms) + 1;
  if (maskbitslog2 < 3)
    maskbitslog2 = 5;
  else if (((1ul << (maskbitslog2 - 2)) & s.nsyms) != 0)
    maskbitslog2 += 3;
  else
    maskbitslog2 += 2;
  if (arch_size == 64) {
    // A 64-bit target needs at least one whole 64-bit word; 32 bits would leave maskwords at 0.
    if (maskbitslog2 == 5)
      maskbitslog2 = 6;
    s.shift1 = 6;
  } else {
    s.shift1 = 5;
  }
  s.mask = (1ul << s.shift1) - 1;
  s.shift2 = maskbitslog2;
  s.maskbits = 1ul << maskbitslog2;
}

// ---------------------------------------------------------------- final string offsets

obx_boolean elf_adjust_dynstr_offsets(elf_link_hash_entry *h, void *data) {
  // dynstr_index changes meaning here, from an index in the string table to a byte offset, so a
  // second pass would convert an offset as though it were an index.
  auto *dynstr = static_cast<elf_strtab_hash *>(data);
  h = real_entry(h);
  if (h->dynindx != -1)
    h->dynstr_index = static_cast<std::uint32_t>(_obx_elf_strtab_offset(dynstr, h->dynstr_index));
  return TRUE;
}

// Tags whose value is a string. An entry with a tag not listed here keeps its value, except
// DT_STRSZ, which its caller handles.
bool is_string_tag(obx_vma tag) {
  return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH || tag == DT_FILTER ||
         tag == DT_AUXILIARY;
}

void adjust_dynamic_entries(obx *output, obx_link_info *info, elf_strtab_hash *dynstr, obx_size_type size) {
  asection *s = dynamic_section(info, ".dynamic");
  if (s == nullptr || s->contents == nullptr)
    return;
  const elf_size_info *sizes = get_elf_backend_data(output)->s;
  // The bound leaves a partial entry at the end untouched.
  for (obx_size_type at = 0; at + sizes->sizeof_dyn <= s->size; at += sizes->sizeof_dyn) {
    Elf_Internal_Dyn dyn{};
    sizes->swap_dyn_in(output, s->contents + at, &dyn);
    if (dyn.d_tag == DT_STRSZ)
      dyn.d_un.d_val = size;
    else if (is_string_tag(dyn.d_tag))
      dyn.d_un.d_val = _obx_elf_strtab_offset(dynstr, dyn.d_un.d_val);
    else
      continue;
    sizes->swap_dyn_out(output, &dyn, s->contents + at);
  }
}

// Definitions by their next links; only those whose auxiliary entries
// follow them directly are converted (the others share them).
void adjust_version_definitions(obx *output, obx_link_info *info, elf_strtab_hash *dynstr) {
  asection *s = dynamic_section(info, ".zyx.version_d");
  if (s == nullptr || s->contents == nullptr)
    return;
  constexpr obx_size_type verdef_size = sizeof(Elf_External_Verdef);
  constexpr obx_size_type verdaux_size = sizeof(Elf_External_Verdaux);
  obx_size_type at = 0;
  while (at + verdef_size <= s->size) {
    Elf_Internal_Verdef def{};
    _obx_elf_swap_verdef_in(output, reinterpret_cast<Elf_External_Verdef *>(s->contents + at), &def);
    // Converting shared auxiliary entries again through a second definition would pass finished
    // offsets back as indices.
    if (def.vd_aux == verdef_size) {
      obx_size_type aux_at = at + verdef_size;
      for (unsigned int i = 0; i < def.vd_cnt && aux_at + verdaux_size <= s->size; ++i) {
        auto *external = reinterpret_cast<Elf_External_Verdaux *>(s->contents + aux_at);
        Elf_Internal_Verdaux aux{};
        _obx_elf_swap_verdaux_in(output, external, &aux);
        aux.vda_name = static_cast<std::uint32_t>(_obx_elf_strtab_offset(dynstr, aux.vda_name));
        _obx_elf_swap_verdaux_out(output, &aux, external);
        if (aux.vda_next == 0)
          break;
        aux_at += aux.vda_next;
      }
    }
    if (def.vd_next == 0)
      break;
    at += def.vd_next;
  }
}

// The references are rewritten from their records, in the order built.
void adjust_version_references(obx *output, obx_link_info *info, elf_strtab_hash *dynstr) {
  asection *s = dynamic_section(info, ".zyx.version_r");
  if (s == nullptr || s->contents == nullptr)
    return;
  obx_byte *p = s->contents;
  obx_byte *end = s->contents + s->size;
  // Writing follows the list with no gaps: each reference, then its auxiliary entries. Both the
  // records and the section bytes receive the offsets, and writing stops if the section has no
  // room for the next item.
  for (Elf_Internal_Verneed *t = elf_tdata(output)->verref; t != nullptr; t = t->vn_nextref) {
    if (end - p < static_cast<std::ptrdiff_t>(sizeof(Elf_External_Verneed)))
      return;
    t->vn_file = static_cast<std::uint32_t>(_obx_elf_strtab_offset(dynstr, t->vn_file));
    _obx_elf_swap_verneed_out(output, t, reinterpret_cast<Elf_External_Verneed *>(p));
    p += sizeof(Elf_External_Verneed);
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) {
      if (end - p < static_cast<std::ptrdiff_t>(sizeof(Elf_External_Vernaux)))
        return;
      a->vna_name = static_cast<std::uint32_t>(_obx_elf_strtab_offset(dynstr, a->vna_name));
      _obx_elf_swap_vernaux_out(output, a, reinterpret_cast<Elf_External_Vernaux *>(p));
      p += sizeof(Elf_External_Vernaux);
    }
  }
}

}  // namespace

// Stores the bucket count in the hash table and writes the two header words, leaving the rest
// zero.
obx_boolean _obx_elf_size_sysv_hash(obx *output, obx_link_info *info, obx_size_type dynsymcount) {
  elf_link_hash_table *htab = elf_hash_table(info);
  hash_codes codes;
  codes.values.reserve(dynsymcount);
  elf_link_hash_traverse(htab, elf_collect_hash_codes, &codes);
  if (codes.failed)
    return FALSE;
  const obx_size_type buckets = compute_bucket_count(info, codes.values.data(), codes.values.size(), 0);
  if (buckets == 0)
    return FALSE;
  htab->bucketcount = buckets;
  asection *s = dynamic_section(info, ".hash");
  if (s == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  const unsigned int entry_size = elf_section_data(s)->this_hdr.sh_entsize;
  // Two header words, the buckets, and one chain word per dynamic symbol, hashed or not: 3 buckets
  // and 10 symbols with 4-byte entries take 60 bytes.
  s->size = (2 + buckets + dynsymcount) * entry_size;
  s->contents = static_cast<obx_byte *>(obx_zalloc(output, s->size));
  if (s->contents == nullptr)
    return FALSE;
  put_hash_word(output, entry_size, buckets, s->contents);
  put_hash_word(output, entry_size, dynsymcount, s->contents + entry_size);
  return TRUE;
}

// Runs in two traversals: the first collects hashes, the second renumbers once the layout is
// known. Dynamic indices read before this call may be out of date after it.
obx_boolean _obx_elf_size_zyx_hash(obx *output, obx_link_info *info, obx_size_type dynsymcount) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(output);
  collect_zyx_hash_codes cinfo;
  cinfo.output_obx = output;
  cinfo.bed = bed;
  cinfo.hashval.assign(dynsymcount, 0);
  elf_link_hash_traverse(htab, elf_collect_zyx_hash_codes, &cinfo);
  if (cinfo.error)
    return FALSE;
  const obx_size_type buckets = compute_bucket_count(info, cinfo.hashcodes.data(), cinfo.nsyms, 1);
  if (buckets == 0)
    return FALSE;
  asection *s = dynamic_section(info, ".zyx.hash");
  if (s == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  const unsigned int word_size = bed->s->arch_size / 8;
  // Returning here also skips renumbering, which would have no lowest hashed index to start from.
  if (cinfo.nsyms == 0) {
    // Empty: one bucket, symindx 1, one zero bloom word, shift 0.
    s->size = 5 * 4 + word_size;
    s->contents = static_cast<obx_byte *>(obx_zalloc(output, s->size));
    if (s->contents == nullptr)
      return FALSE;
    obx_put_32(output, 1, s->contents);
    obx_put_32(output, 1, s->contents + 4);
    obx_put_32(output, 1, s->contents + 8);
    return TRUE;
  }
  choose_bloom(cinfo, bed->s->arch_size);
  const unsigned long maskwords = cinfo.maskbits >> cinfo.shift1;
  cinfo.bucketcount = buckets;
  // Four header words, the buckets and a chain word per hashed symbol, plus the bloom filter. Six
  // symbols in 3 buckets with a 64-bit filter take 60 bytes.
  s->size = (4 + buckets + cinfo.nsyms) * 4 + cinfo.maskbits / 8;
  s->contents = static_cast<obx_byte *>(obx_zalloc(output, s->size));
  if (s->contents == nullptr)
    return FALSE;
  cinfo.bitmask.assign(maskwords, 0);
  cinfo.counts.assign(buckets, 0);
  cinfo.indx.assign(buckets, 0);
  cinfo.symindx = dynsymcount - cinfo.nsyms;
  for (unsigned long value : cinfo.hashcodes)
    ++cinfo.counts[value % buckets];
  // Running totals give each bucket a contiguous range: lengths 2, 0 and 3 from symindx 5 start at
  // 5, none and 7, and end at 10, which must equal dynsymcount.
  unsigned long next = cinfo.symindx;
  for (obx_size_type i = 0; i < buckets; ++i)
    if (cinfo.counts[i] != 0) {
      cinfo.indx[i] = next;
      next += cinfo.counts[i];
    }
  if (next != dynsymcount) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  obx_put_32(output, buckets, s->contents);
  obx_put_32(output, cinfo.symindx, s->contents + 4);
  obx_put_32(output, maskwords, s->contents + 8);
  obx_put_32(output, cinfo.shift2, s->contents + 12);
  obx_byte *bloom = s->contents + 16;
  obx_byte *bucket_words = bloom + cinfo.maskbits / 8;
  // Must come before the renumbering traversal, which advances indx past each bucket's first
  // symbol. An empty bucket is written as 0.
  for (obx_size_type i = 0; i < buckets; ++i)
    obx_put_32(output, cinfo.counts[i] != 0 ? cinfo.indx[i] : 0, bucket_words + 4 * i);
  cinfo.contents = bucket_words + 4 * buckets;
  cinfo.local_indx = cinfo.min_dynindx;
  elf_link_hash_traverse(htab, elf_renumber_zyx_hash_syms, &cinfo);
  // The filter is written last because its words gather bits from symbols throughout the
  // traversal.
  for (unsigned long i = 0; i < maskwords; ++i) {
    if (word_size == 8)
      obx_put_64(output, cinfo.bitmask[i], bloom + 8 * i);
    else
      obx_put_32(output, cinfo.bitmask[i], bloom + 4 * i);
  }
  return TRUE;
}

// Turns string indices into offsets in the dynamic entries, local and global symbols and version
// records. The table must be finalised first, as offsets and size are taken from the finished
// layout, and this must run once, after the last string is added.
obx_boolean _obx_elf_finalize_dynstr(obx *output, obx_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *s = dynamic_section(info, ".dynstr");
  if (s == nullptr || htab->dynstr == nullptr) {
    obx_assert(__FILE__, __LINE__);
    return FALSE;
  }
  elf_strtab_hash *dynstr = htab->dynstr;
  _obx_elf_strtab_finalize(dynstr);
  const obx_size_type size = _obx_elf_strtab_size(dynstr);
  adjust_dynamic_entries(output, info, dynstr, size);
  // Local dynamic symbols are kept in their own list, which the hash table traversal below does
  // not visit.
  for (elf_link_local_dynamic_entry *entry = htab->dynlocal; entry != nullptr; entry = entry->next)
    entry->isym.st_name = static_cast<std::uint32_t>(_obx_elf_strtab_offset(dynstr, entry->isym.st_name));
  elf_link_hash_traverse(htab, elf_adjust_dynstr_offsets, dynstr);
  if (elf_tdata(output)->cverdefs != 0)
    adjust_version_definitions(output, info, dynstr);
  if (elf_tdata(output)->cverrefs != 0)
    adjust_version_references(output, info, dynstr);
  s->size = size;
  return TRUE;
}

}  // namespace obxlib
