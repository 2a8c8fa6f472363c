// The program loader: every loadable, non-empty section of the program file
// goes to simulated memory through the caller's writer, in section order.
#include "sim-load.h"

#include "obx.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace armsim {

namespace {

using namespace obxlib;

// Contents move through a buffer of at most this many bytes, so no host
// allocation is sized by the file alone.
constexpr obx_size_type load_chunk = 0x10000;

// Passes a printf-style failure message to the callback's error printer; xprintf does the same for
// progress reports through its ordinary one. The format attribute lets the compiler check the
// arguments against the format string.
__attribute__((format(printf, 2, 3))) void eprintf(host_callback *callback, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  callback->evprintf_filtered(callback, format, args);
  va_end(args);
}

__attribute__((format(printf, 2, 3))) void xprintf(host_callback *callback, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  callback->vprintf_filtered(callback, format, args);
  va_end(args);
}

void xprintf_obx_vma(host_callback *callback, obx_vma value) {
  xprintf(callback, "0x%lx", static_cast<unsigned long>(value));
}

// What one load works with, and what it has done so far.
struct load_job {
  SIM_DESC sd;
  const char *myname;
  host_callback *callback;
  const char *prog;
  obx *abx;
  // Ownership of abx: true only when open_and_check opened it, which is what lets fail_closing
  // close it.
  bool opened_here;
  bool verbose;
  bool by_lma;
  sim_load_writer write;
  // Grows by a whole section at a time, after its last piece is written, and feeds only the
  // transfer rate.
  unsigned long bytes_loaded;
};

// A failure that gives back the descriptor the loader opened itself.
obx *fail_closing(const load_job &job) {
  // A descriptor passed in by the caller stays open, since the caller still owns it.
  if (job.opened_here)
    obx_close(job.abx);
  return nullptr;
}

obx *open_and_check(load_job &job, obx *prog_obx) {
  obx *abx = prog_obx;
  if (abx == nullptr) {
    abx = obx_openr(job.prog, nullptr);
    if (abx == nullptr) {
      eprintf(job.callback, "%s: can't open \"%s\": %s\n", job.myname, job.prog, obx_errmsg(obx_get_error()));
      return nullptr;
    }
    // Set before the format check, because a failed check goes through fail_closing, which reads
    // this flag and job.abx.
    job.opened_here = true;
  }
  job.abx = abx;
  if (!obx_check_format(abx, obx_object)) {
    eprintf(job.callback, "%s: \"%s\" is not an object file: %s\n", job.myname, job.prog,
            obx_errmsg(obx_get_error()));
    return fail_closing(job);
  }
  return abx;
}

// load_section prints no failure itself; sim_load_file turns the two failing values into messages.
enum class section_result { loaded, no_memory, unreadable };

section_result load_section(load_job &job, asection *section) {
  const obx_size_type size = obx_get_section_size(section);
  // One chunk at most is enough, as every piece reuses the buffer. The size is not zero here,
  // since sim_load_file skips empty sections; malloc(0) may return null and would look like lack
  // of memory.
  std::unique_ptr<obx_byte, decltype(&std::free)> buffer(
      static_cast<obx_byte *>(std::malloc(std::min(size, load_chunk))), &std::free);
  if (buffer == nullptr)
    return section_result::no_memory;

  const obx_vma address = job.by_lma ? section->lma : section->vma;
  if (job.verbose) {
    xprintf(job.callback, "Loading section %s, size 0x%lx %s ", section->name, static_cast<unsigned long>(size),
            job.by_lma ? "lma" : "vma");
    xprintf_obx_vma(job.callback, address);
    xprintf(job.callback, "\n");
  }
  // Copies piece by piece: a section of 0x18000 bytes takes 0x10000 bytes at offset 0, then 0x8000
  // at offset 0x10000. If a later read fails, the pieces already written stay in simulated memory.
  for (obx_size_type done = 0; done < size;) {
    const obx_size_type count = std::min(size - done, load_chunk);
    if (!obx_get_section_contents(job.abx, section, buffer.get(), done, count))
      return section_result::unreadable;
    // The cast cannot lose bits, as count is at most 0x10000.
    job.write(job.sd, address + done, buffer.get(), static_cast<int>(count));
    done += count;
  }
  job.bytes_loaded += size;
  return section_result::loaded;
}

void report_rate(const load_job &job, std::time_t start) {
  xprintf(job.callback, "Start address ");
  xprintf_obx_vma(job.callback, obx_get_start_address(job.abx));
  xprintf(job.callback, "\n");
  xprintf(job.callback, "Transfer rate: ");
  const unsigned long bits = 8 * job.bytes_loaded;
  const std::time_t elapsed = std::time(nullptr) - start;
  // A load within one second gives 0 here, and a clock set back gives less; neither may reach the
  // division. For 0x18000 bytes, or 786432 bits, in 3 seconds the other branch prints 262144
  // bits/sec.
  if (elapsed <= 0)
    xprintf(job.callback, "%ld bits in <1 sec", static_cast<long>(bits));
  else
    xprintf(job.callback, "%ld bits/sec", static_cast<long>(bits / static_cast<unsigned long>(elapsed)));
  xprintf(job.callback, ".\n");
}

}  // namespace

obx *sim_load_file(SIM_DESC sd, const char *myname, host_callback *callback, const char *prog, obx *prog_obx,
                   int verbose_p, int lma_p, sim_load_writer do_write) {
  load_job job{sd, myname, callback, prog, nullptr, false, verbose_p != 0, lma_p != 0, do_write, 0};
  if (open_and_check(job, prog_obx) == nullptr)
    return nullptr;

  const std::time_t start = job.verbose ? std::time(nullptr) : 0;
  bool any_loaded = false;
  if (obx_count_sections(job.abx) != 0) {
    for (asection *s = job.abx->sections; s != nullptr; s = s->next) {
      // Empty sections are passed over as well, so any_loaded turns true only when bytes have been
      // handed to the writer.
      if ((obx_get_section_flags(job.abx, s) & OBX_SECT_LOADABLE) == 0 || obx_get_section_size(s) == 0)
        continue;
      switch (load_section(job, s)) {
      case section_result::loaded:
        any_loaded = true;
        break;
      case section_result::no_memory:
        eprintf(callback, "%s: insufficient memory to load \"%s\"\n", myname, prog);
        return fail_closing(job);
      case section_result::unreadable:
        eprintf(callback, "%s: can't read section %s of \"%s\": %s\n", myname, s->name, prog,
                obx_errmsg(obx_get_error()));
        return fail_closing(job);
      }
    }
  }
  if (!any_loaded) {
    eprintf(callback, "%s: no loadable sections \"%s\"\n", myname, prog);
    return nullptr;
  }
  if (job.verbose)
    report_rate(job, start);
  obx_cache_close(job.abx);
  return job.abx;
}

}  // namespace armsim
