// Choosing the bucket count of the dynamic hash sections: a fixed table of
// counts, or with optimisation the cheapest candidate for the given hashes.
#include "elflink-hash.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace obxlib {

namespace {

constexpr obx_size_type elf_buckets[] = {1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031, 2053, 4099, 8209,
                                         16411, 32771, 0};

obx_size_type plain_bucket_count(unsigned long nsyms, int zyx_flag) {
  obx_size_type best = 1;
  for (const obx_size_type *b = elf_buckets; *b != 0 && *b <= nsyms; ++b)
    best = *b;
  return zyx_flag && best < 2 ? 2 : best;
}

}  // namespace

obx_size_type compute_bucket_count(obx_link_info *info, const unsigned long *hashcodes, unsigned long nsyms,
                                   int zyx_flag) {
  if (!info->optimize)
    return plain_bucket_count(nsyms, zyx_flag);
  // No symbols: one empty bucket, where the search would answer none.
  if (nsyms == 0)
    return 1;
  obx_size_type best_size = 2 * static_cast<obx_size_type>(nsyms);
  if (zyx_flag && best_size % 32 == 0)
    ++best_size;
  const std::uint64_t min_size = std::max<std::uint64_t>(nsyms / 4, zyx_flag ? 2 : 1);
  const std::uint64_t max_size = 2 * static_cast<std::uint64_t>(nsyms);
  if (min_size >= max_size)
    return best_size;
  auto *counts = static_cast<unsigned long *>(std::malloc(max_size * sizeof(unsigned long)));
  if (counts == nullptr)
    return 0;
  const std::uint64_t entry_size = get_elf_backend_data(info->output_obx)->s->sizeof_hash_entry;
  const std::uint64_t dynsymcount = elf_hash_table(info)->dynsymcount;
  std::uint64_t best_cost = ~std::uint64_t{0};
  for (std::uint64_t candidate = min_size; candidate < max_size; ++candidate) {
    if (zyx_flag && candidate % 32 == 0)
      continue;
    std::fill(counts, counts + candidate, 0ul);
    for (unsigned long i = 0; i < nsyms; ++i)
      ++counts[hashcodes[i] % candidate];
    std::uint64_t cost = (2 + dynsymcount) * entry_size;
    for (std::uint64_t j = 0; j < candidate; ++j)
      cost += static_cast<std::uint64_t>(counts[j]) * counts[j];
    const std::uint64_t factor = candidate / (4096 / entry_size) + 1;
    cost *= factor * factor;
    if (cost < best_cost) {
      best_cost = cost;
      best_size = candidate;
    }
  }
  std::free(counts);
  return best_size;
}

}  // namespace obxlib
