// The test-only link driver's steps, in the order a linker takes them:
// begin, options, symbol input, private-data merge, commons, mapping,
// sizing, placement, final link, write and teardown.
#include "link_driver.h"

#include "elflink-discard.h"
#include "elflink-size.h"
#include "elflink.h"

#include <libkest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace linkdriver {

namespace {

// ---------------------------------------------------------------- what callbacks print

std::string describe(const obx *abx) {
  if (abx == nullptr)
    return "-";
  // An archive member prints as archive(member), so that members of the same name in two archives
  // stay apart in the log.
  if (abx->my_archive != nullptr)
    return std::string(abx->my_archive->filename) + "(" + abx->filename + ")";
  return abx->filename;
}

std::string describe(const asection *s) { return s == nullptr ? "-" : s->name; }

std::string describe(const char *text) { return text == nullptr ? "-" : text; }

std::string hex(obx_vma value) {
  char text[16];
  // The cast keeps the low 32 bits, so the longest text is "0x" and eight digits, which fits the
  // buffer.
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

const char *type_name(obx_link_hash_type type) {
  // Indexed by the enumerator's value, so the order here must follow obx_link_hash_type; a value
  // past the table prints as "?".
  static constexpr const char *names[] = {"new",     "undefined", "undefweak", "defined",
                                          "defweak", "common",    "indirect",  "warning"};
  return static_cast<unsigned>(type) < std::size(names) ? names[type] : "?";
}

// One printf conversion taken from the arguments.
std::string convert(const std::string &spec, char conversion, const std::string &length, va_list &ap) {
  // One conversion yields at most 255 characters; snprintf cuts a longer one short.
  char text[256];
  const char *format = spec.c_str();
  switch (conversion) {
    case 's':
      std::snprintf(text, sizeof text, format, va_arg(ap, const char *));
      break;
    case 'c':
      std::snprintf(text, sizeof text, format, va_arg(ap, int));
      break;
    case 'p':
      std::snprintf(text, sizeof text, format, va_arg(ap, void *));
      break;
    case 'd':
    case 'i':
      // The type read must match what the caller pushed, or every later argument is misread. An
      // "h" length falls through to int, since short arguments are promoted to int in a variadic
      // call.
      if (length == "ll")
        std::snprintf(text, sizeof text, format, va_arg(ap, long long));
      else if (length == "l")
        std::snprintf(text, sizeof text, format, va_arg(ap, long));
      else if (length == "z")
        std::snprintf(text, sizeof text, format, va_arg(ap, std::size_t));
      else
        std::snprintf(text, sizeof text, format, va_arg(ap, int));
      break;
    default:
      if (length == "ll")
        std::snprintf(text, sizeof text, format, va_arg(ap, unsigned long long));
      else if (length == "l")
        std::snprintf(text, sizeof text, format, va_arg(ap, unsigned long));
      else if (length == "z")
        std::snprintf(text, sizeof text, format, va_arg(ap, std::size_t));
      else
        std::snprintf(text, sizeof text, format, va_arg(ap, unsigned int));
      break;
  }
  return text;
}

// The text of one printed message, with the severity directives kept apart from it. The two flags
// record which directive was seen, though print treats them alike.
struct message {
  std::string text;
  bool fatal = false;
  bool error = false;
};

// The caller's printer: %P the driver, %X and %F mark an error (never an
// exit), %E the library's error, %B a descriptor, %A a section.
message format_message(const char *format, va_list arguments) {
  va_list ap;
  // Working on a copy leaves the caller's list where it was. The copy is also a true va_list
  // object that convert can take by reference, so that each argument it reads advances the list
  // for the next directive.
  va_copy(ap, arguments);
  message m;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      m.text += *p;
      continue;
    }
    const char *start = p++;
    // Flags, width and precision are only skipped here; convert gets the whole directive from
    // start and snprintf interprets them. For "%-8lx" the length becomes "l" and *p ends on 'x'.
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
      ++p;
    while (*p >= '0' && *p <= '9')
      ++p;
    if (*p == '.')
      for (++p; *p >= '0' && *p <= '9'; ++p) {
      }
    std::string length;
    while (*p == 'l' || *p == 'h' || *p == 'z')
      length += *p++;
    // A format that ends inside a directive stops the loop here, before the loop's own increment
    // could step over the terminator.
    if (*p == '\0')
      break;
    switch (*p) {
      case '%':
        m.text += '%';
        break;
      case 'P':
        m.text += driver_name;
        break;
      case 'X':
        m.error = true;
        break;
      case 'F':
        m.fatal = true;
        break;
      case 'E':
        m.text += obx_errmsg(obx_get_error());
        break;
      case 'B':
        m.text += describe(va_arg(ap, obx *));
        break;
      case 'A':
        m.text += describe(va_arg(ap, asection *));
        break;
      case 's':
      case 'c':
      case 'p':
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'o':
        m.text += convert(std::string(start, p + 1), *p, length, ap);
        break;
      default:
        // An unknown directive is copied as written and takes no argument.
        m.text.append(start, p + 1);
        break;
    }
  }
  va_end(ap);
  return m;
}

// ---------------------------------------------------------------- one link

// Where an input section goes: its output section and the pattern that took it.
struct placed_input {
  asection *section;
  // Index into specs_ and, once the output sections are made, into outputs_, which run in
  // parallel. The pattern index then picks the pattern within that specification.
  std::size_t output;
  std::size_t pattern;
};

// Ties a symbol of the plan to its hash entry, so that place() can give a section_end symbol its
// value once the section sizes are final.
struct plan_symbol_entry {
  const plan_symbol *symbol;
  obx_link_hash_entry *entry;
};

// One link from start to teardown. It keeps the state the steps share: info_, which the library
// and the plan's hooks also work on, the output, and the specs_, outputs_ and placed_ tables that
// mapping fills and placement reads. The object must outlive the library's use of info_, since
// nodes, hash tables and list links inside it are reached by pointer.
class link_run {
public:
  link_run(const link_plan &plan, link_result &result) : plan_(plan), result_(result) {}

  bool run() {
    // The chain stops at the first step that answers false, and later steps rely on the earlier
    // ones: collection needs all symbols read, mapping needs the collection's exclusions, and
    // placement needs the sizes the sizing steps settle. The caller runs teardown whatever the
    // answer.
    return begin() && options() && symbol_input() && arm_glue_owner() && inputs_added() && merge_private_data() &&
           define_commons() && gc_sections() && map_sections() && sizing() && arm_sizing() && place() &&
           arm_placed() && final_link() && write();
  }
  void teardown();

  void log(const std::string &line) { result_.calls.push_back(line); }
  // Answers TRUE so that a callback can return it directly: the library carries on and may report
  // more errors, while the recorded line makes write() refuse the output.
  obx_boolean log_error(const std::string &line) {
    log(line);
    result_.errors.push_back(line);
    return TRUE;
  }
  void print(const char *callback, const char *format, va_list ap) {
    message m = format_message(format, ap);
    log(std::string(callback) + " " + m.text);
    if (m.fatal || m.error)
      result_.errors.push_back(m.text);
  }
  // An archive member the map scan pulls in joins the inputs.
  void add_member(obx *member) {
    // The member joins the list before its sections meet the duplicate rule, the same order
    // symbol_input uses for plain objects.
    append_input(member);
    run_duplicate_rule(member);
  }

private:
  // Records the failed step together with the library's current error. The false it answers lets a
  // step end with "return fail(...)".
  bool fail(const std::string &what) {
    log_error(what + ": " + obx_errmsg(obx_get_error()));
    return false;
  }
  bool begin();
  bool options();
  bool symbol_input();
  bool merge_private_data();
  bool define_commons();
  bool gc_sections();
  bool map_sections();
  void map_dynamic_sections();
  bool inputs_added() { return !plan_.steps.inputs_added || plan_.steps.inputs_added(&info_); }
  bool arm_glue_owner() { return arm_make_glue_owner(&info_) || fail("ARM glue owner"); }
  bool arm_sizing() { return arm_size_glue(&info_, plan_.dynamic.has_value()) || fail("ARM glue sizing"); }
  bool arm_placed() { return arm_place_veneers(&info_) || fail("ARM veneer placement"); }
  bool sizing() {
    return (!plan_.steps.sizing || plan_.steps.sizing(&info_)) && arm_prepare_sizing(&info_) && dynamic_sizing();
  }
  bool dynamic_sizing();
  void make_eh_frame_hdr();
  obx_elf_version_tree *version_nodes();
  bool lay_out();
  bool discard_info();
  bool place();
  bool final_link();
  bool write();

  // A final link to a format other than ELF; take() then keeps allocated sections only.
  bool is_image() const { return !plan_.relocatable && output_->xvec->flavour != obx_target_elf_flavour; }
  void append_input(obx *input) {
    *info_.input_obxs_tail = input;
    // The tail holds the address of the last input's link_next, or of input_obxs while the list is
    // empty, so appending needs no walk and no special first case.
    info_.input_obxs_tail = &input->link_next;
  }
  void run_duplicate_rule(obx *input);
  obx_boolean add_symbols(obx *input);
  std::vector<output_section> output_specs() const;
  bool take(asection *s);
  bool place_section(std::size_t index, asection *o, obx_vma start, obx_vma *size);
  bool add_order(asection *o, obx_link_order_type type, obx_vma offset, obx_size_type size, asection *input,
                 const std::vector<obx_byte> *fill);
  void exclude(asection *o);

  const link_plan &plan_;
  link_result &result_;
  // This flag and keep_made_ tell teardown which tables were really set up, since a run may stop
  // at any step.
  bool table_made_ = false;
  obx *output_ = nullptr;
  obx_link_info info_{};
  obx_hash_table keep_{};
  bool keep_made_ = false;
  void (*free_slot_)(obx_link_hash_table *) = nullptr;
  // The files opened for the plan's input paths, archives included. Members pulled from an archive
  // are not listed, so teardown closes the archive and not the member.
  std::vector<obx *> opened_;
  // Settled before take() runs, because placed_ stores indices into it.
  std::vector<output_section> specs_;
  std::vector<asection *> outputs_;
  std::vector<placed_input> placed_;
  std::vector<plan_symbol_entry> symbols_;
  // These three vectors own the version nodes that the library sees as linked lists. Each element
  // is allocated on its own, so its address stays valid while the vectors grow.
  std::vector<std::unique_ptr<obx_elf_version_tree>> nodes_;
  std::vector<std::unique_ptr<obx_elf_version_expr>> exprs_;
  std::vector<std::unique_ptr<obx_elf_version_deps>> deps_;
  // A list node that gc_sections links into info_.gc_sym_list, hence a member and not a local.
  obx_sym_chain entry_root_{};
};

// The run whose callbacks are being served. The callbacks below reach their link_run through this
// pointer, so it must be set before any library call that can report something.
link_run *active = nullptr;

obx_boolean on_add_archive_element(obx_link_info *, obx *member, const char *name) {
  // The library calls this while it reads an archive in add_symbols; the member becomes an
  // ordinary input at this point of the order.
  active->log("add_archive_element " + describe(member) + " " + name);
  active->add_member(member);
  return TRUE;
}
obx_boolean on_multiple_definition(obx_link_info *, const char *name, obx *outbx, asection *osec, obx_vma oval,
                                   obx *nbx, asection *nsec, obx_vma nval) {
  // An error here does not stop the library. A line reads like "multiple_definition f
  // a.o:.text:0x0 b.o:.text:0x10", with the old definition first.
  return active->log_error("multiple_definition " + std::string(name) + " " + describe(outbx) + ":" +
                           describe(osec) + ":" + hex(oval) + " " + describe(nbx) + ":" + describe(nsec) + ":" +
                           hex(nval));
}
obx_boolean on_multiple_common(obx_link_info *, const char *name, obx *outbx, obx_link_hash_type otype,
                               obx_vma osize, obx *nbx, obx_link_hash_type ntype, obx_vma nsize) {
  // Commons that meet are legal, so this is logged and not counted as an error.
  active->log("multiple_common " + std::string(name) + " " + describe(outbx) + ":" + type_name(otype) + ":" +
              hex(osize) + " " + describe(nbx) + ":" + type_name(ntype) + ":" + hex(nsize));
  return TRUE;
}
obx_boolean on_add_to_set(obx_link_info *, obx_link_hash_entry *h, obx_reloc_code_real_type code, obx *abx,
                          asection *sec, obx_vma value) {
  active->log("add_to_set " + std::string(h->root.string) + " " + std::to_string(code) + " " + describe(abx) +
              ":" + describe(sec) + ":" + hex(value));
  return TRUE;
}
obx_boolean on_constructor(obx_link_info *, obx_boolean ctor, const char *name, obx *abx, asection *sec,
                           obx_vma value) {
  active->log(std::string("constructor ") + (ctor ? "ctor " : "dtor ") + name + " " + describe(abx) + ":" +
              describe(sec) + ":" + hex(value));
  return TRUE;
}
obx_boolean on_warning(obx_link_info *, const char *text, const char *name, obx *abx, asection *sec,
                       obx_vma address) {
  active->log("warning " + describe(text) + " " + describe(name) + " " + describe(abx) + ":" + describe(sec) +
              ":" + hex(address));
  return TRUE;
}
obx_boolean on_undefined_symbol(obx_link_info *, const char *name, obx *abx, asection *sec, obx_vma address,
                                obx_boolean fatal) {
  // Counted as an error even when the library calls it nonfatal; the last word of the line keeps
  // the difference.
  return active->log_error("undefined_symbol " + describe(name) + " " + describe(abx) + ":" + describe(sec) +
                           ":" + hex(address) + (fatal ? " fatal" : " nonfatal"));
}
obx_boolean on_reloc_overflow(obx_link_info *, obx_link_hash_entry *h, const char *name, const char *reloc_name,
                              obx_vma addend, obx *abx, asection *sec, obx_vma address) {
  return active->log_error("reloc_overflow " + std::string(h != nullptr ? h->root.string : "-") + " " +
                           describe(name) + " " + describe(reloc_name) + " " + hex(addend) + " " + describe(abx) +
                           ":" + describe(sec) + ":" + hex(address));
}
obx_boolean on_reloc_dangerous(obx_link_info *, const char *text, obx *abx, asection *sec, obx_vma address) {
  return active->log_error("reloc_dangerous " + describe(text) + " " + describe(abx) + ":" + describe(sec) + ":" +
                           hex(address));
}
obx_boolean on_unattached_reloc(obx_link_info *, const char *name, obx *abx, asection *sec, obx_vma address) {
  return active->log_error("unattached_reloc " + describe(name) + " " + describe(abx) + ":" + describe(sec) + ":" +
                           hex(address));
}
obx_boolean on_notice(obx_link_info *, const char *name, obx *abx, asection *sec, obx_vma value) {
  active->log("notice " + describe(name) + " " + describe(abx) + ":" + describe(sec) + ":" + hex(value));
  return TRUE;
}
void on_einfo(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  active->print("einfo", format, ap);
  va_end(ap);
}
void on_info(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  active->print("info", format, ap);
  va_end(ap);
}
void on_minfo(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  active->print("minfo", format, ap);
  va_end(ap);
}
obx_boolean on_override_segment_assignment(obx_link_info *, obx *, asection *current, asection *previous,
                                           obx_boolean new_segment) {
  active->log("override_segment_assignment " + describe(current) + " " + describe(previous) + " " +
              (new_segment ? "new" : "same"));
  // Hands back the library's own choice, so recording does not alter the segment map.
  return new_segment;
}

constexpr obx_link_callbacks recording_callbacks = [] {
  // Value-initialised first, so a callback slot not set below is null.
  obx_link_callbacks c{};
  c.add_archive_element = on_add_archive_element;
  c.multiple_definition = on_multiple_definition;
  c.multiple_common = on_multiple_common;
  c.add_to_set = on_add_to_set;
  c.constructor = on_constructor;
  c.warning = on_warning;
  c.undefined_symbol = on_undefined_symbol;
  c.reloc_overflow = on_reloc_overflow;
  c.reloc_dangerous = on_reloc_dangerous;
  c.unattached_reloc = on_unattached_reloc;
  c.notice = on_notice;
  c.einfo = on_einfo;
  c.info = on_info;
  c.minfo = on_minfo;
  c.override_segment_assignment = on_override_segment_assignment;
  return c;
}();

// ---------------------------------------------------------------- 1. begin

bool link_run::begin() {
  if (!obx_section_already_linked_table_init())
    return fail("already_linked_table");
  table_made_ = true;
  // A vector given by the plan takes precedence over a target name.
  const obx_target *target =
      plan_.output_vector != nullptr ? plan_.output_vector : find_target(plan_.output_target.c_str());
  if (target == nullptr)
    return fail("target " + plan_.output_target);
  if (!plan_.output_path.empty()) {
    output_ = obx_openw(plan_.output_path.c_str(), target->name);
    if (output_ != nullptr)
      output_->xvec = target;
  } else {
    // Without a path the output lives in memory. The template only carries the target to
    // obx_create, and an output that cannot be made writable is closed and cleared so that the
    // check below reports it.
    obx templ{};
    templ.xvec = target;
    output_ = obx_create(plan_.output_name.c_str(), &templ);
    if (output_ != nullptr && !obx_make_writable(output_)) {
      obx_close(output_);
      output_ = nullptr;
    }
  }
  if (output_ == nullptr)
    return fail("output");
  // Saved now because write() gives up output_ before teardown frees the hash table.
  free_slot_ = output_->xvec->_obx_link_hash_table_free;
  if (!obx_set_format(output_, obx_object))
    return fail("output format");
  if (!plan_.relocatable && target->flavour == obx_target_elf_flavour)
    output_->flags |= OBX_FILE_EXECUTABLE;
  return true;
}

// ---------------------------------------------------------------- 2. options

bool link_run::options() {
  info_.relocatable = plan_.relocatable;
  info_.executable = !plan_.relocatable;
  info_.strip = plan_.strip;
  info_.discard = plan_.discard;
  info_.callbacks = &recording_callbacks;
  info_.output_obx = output_;
  info_.input_obxs = nullptr;
  // An empty list has its tail at its own head; append_input depends on this.
  info_.input_obxs_tail = &info_.input_obxs;
  // Stripping some symbols consults the keep table, so it is made for strip_some even when the
  // plan keeps no names.
  if (!plan_.keep.empty() || plan_.strip == strip_some) {
    if (!obx_hash_table_init(&keep_, obx_hash_newfunc, sizeof(obx_hash_entry)))
      return fail("keep_hash");
    keep_made_ = true;
    for (const std::string &name : plan_.keep)
      if (obx_hash_lookup(&keep_, name.c_str(), TRUE, TRUE) == nullptr)
        return fail("keep_hash");
    info_.keep_hash = &keep_;
  }
  // The plan's hook runs after the defaults, so it can override them, and before the hash table is
  // made, so the table step sees its choices.
  if (plan_.options)
    plan_.options(&info_);
  info_.hash = plan_.steps.make_table ? plan_.steps.make_table(output_) : obx_link_hash_table_create(output_);
  if (info_.hash == nullptr)
    return fail("link hash table");
  // Both the ARM options and the plan's target options come after the table, which they can then
  // reach through info_.
  if (!arm_set_options(output_, &info_, plan_))
    return fail("ARM options");
  return !plan_.steps.target_options || plan_.steps.target_options(&info_);
}

// ---------------------------------------------------------------- 3. symbol input

void link_run::run_duplicate_rule(obx *input) {
  for (asection *s = input->sections; s != nullptr; s = s->next) {
    // A step of the plan replaces the library's rule, it does not run in addition to it.
    if (plan_.steps.section_already_linked)
      plan_.steps.section_already_linked(input, s, &info_);
    else
      OBX_SEND(input, _section_already_linked, (input, s, &info_));
  }
}

obx_boolean link_run::add_symbols(obx *input) {
  if (plan_.steps.add_symbols)
    return plan_.steps.add_symbols(input, &info_);
  // The generic final link writes the symbols the generic reader gathers,
  // so an ELF input into a generic table is read as any other.
  if (input->xvec->flavour == obx_target_elf_flavour && !is_elf_hash_table(info_.hash))
    return _obx_generic_link_add_symbols(input, &info_);
  return obx_link_add_symbols(input, &info_);
}

bool link_run::symbol_input() {
  const char *target = plan_.input_target.empty() ? nullptr : plan_.input_target.c_str();
  for (const std::string &path : plan_.inputs) {
    obx *input = plan_.steps.open_input ? plan_.steps.open_input(path) : obx_openr(path.c_str(), target);
    if (input == nullptr)
      return fail(path);
    // Recorded before the format is checked, so teardown also closes a file that is then refused.
    opened_.push_back(input);
    // An archive does not join the inputs itself. Reading its symbols pulls in the members that
    // are needed, and each arrives through the add_archive_element callback.
    if (obx_check_format(input, obx_archive)) {
      if (!add_symbols(input))
        return fail(path);
      continue;
    }
    if (!obx_check_format(input, obx_object))
      return fail(path);
    append_input(input);
    // Duplicate sections are settled before the symbols are read, so that symbol reading already
    // finds the sections of a repeated group marked.
    run_duplicate_rule(input);
    if (!add_symbols(input))
      return fail(path);
  }
  return true;
}

// ---------------------------------------------------------------- 4. private data

bool link_run::merge_private_data() {
  // Stops at the first input the output cannot be merged with and names it in the error.
  for (obx *input = info_.input_obxs; input != nullptr; input = input->link_next)
    if (!OBX_SEND(output_, _obx_merge_private_obx_data, (input, output_)))
      return fail("merge " + describe(input));
  return true;
}

// ---------------------------------------------------------------- 5. commons

obx_boolean define_common(obx_link_hash_entry *h, void *) {
  // A warning entry wraps the real symbol. If the traversal reaches that symbol a second time it
  // is no longer common and is left alone.
  if (h->type == obx_link_hash_warning)
    h = h->u.i.link;
  if (h->type != obx_link_hash_common)
    return TRUE;
  // The common's fields are read before u.def is written, since both views share h->u.
  asection *section = h->u.c.p->section;
  unsigned int power = h->u.c.p->alignment_power;
  obx_vma align = obx_vma{1} << (power > 31 ? 31 : power);
  // With a section size of 5, a common of 8 bytes and power 3, the offset is (5 + 7) & ~7 = 8 and
  // the section grows to 16.
  obx_vma offset = (section->size + align - 1) & ~(align - 1);
  obx_size_type size = h->u.c.size;
  section->size = offset + size;
  if (section->alignment_power < power)
    section->alignment_power = power;
  // Once it holds a defined symbol the section needs memory, so take() must not drop it from an
  // image.
  section->flags |= OBX_SECT_ALLOCATE;
  h->type = obx_link_hash_defined;
  h->u.def.section = section;
  h->u.def.value = offset;
  return TRUE;
}

bool link_run::define_commons() {
  // A relocatable output leaves commons common, for the final link to define.
  if (!plan_.relocatable)
    obx_link_hash_traverse(info_.hash, define_common, nullptr);
  return true;
}

// ---------------------------------------------------------------- 5b. collection

// The input sections a linker script keeps whatever refers to them.
bool script_keeps(asection *s) {
  if (obx_get_flavour(s->owner) != obx_target_elf_flavour)
    return false;
  if (elf_section_type(s) == SHT_NOTE && (s->flags & OBX_SECT_ALLOCATE) != 0)
    return true;
  for (const char *name : {".eh_frame", ".init_array", ".fini_array", ".preinit_array"}) {
    const std::size_t length = std::strlen(name);
    // The name must end there or go on with a dot: ".init_array.100" is kept, while
    // ".eh_frame_hdr" is not taken for ".eh_frame".
    if (std::strncmp(s->name, name, length) == 0 && (s->name[length] == '\0' || s->name[length] == '.'))
      return true;
  }
  return false;
}

// The run that on_library_error logs to; set only around the collection and null otherwise.
link_run *error_sink = nullptr;

// The library's error handler while a collection runs: one logged line.
// As with the library's own handler, %B and %A take the first arguments in
// the order they appear, and the rest go to the printf directives.
void on_library_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string rest;
  for (const char *p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == 'A' || p[1] == 'B')) {
      const std::string name = p[1] == 'B' ? describe(va_arg(ap, obx *)) : describe(va_arg(ap, asection *));
      // Names go into a string that is itself a format, so a percent sign in one is doubled to
      // print as itself and not consume an argument.
      for (char c : name)
        rest += c == '%' ? std::string("%%") : std::string(1, c);
      ++p;
    } else if (p[0] == '%' && p[1] != '\0') {
      // A directive's two characters are copied together, so that in "%%A" the second percent sign
      // is not read as the start of "%A".
      rest += p[0];
      rest += *++p;
    } else {
      rest += *p;
    }
  }
  char text[1024];
  // The list now stands after the descriptors and sections, at the arguments for the remaining
  // directives. Text beyond 1023 characters is cut.
  std::vsnprintf(text, sizeof text, rest.c_str(), ap);
  va_end(ap);
  if (error_sink != nullptr)
    error_sink->log(std::string("error_handler ") + text);
}

// With gc_sections: the entry symbol is the root list, the script's kept
// sections are roots too, and what the collection excludes gets the
// absolute output section in the mapping.
bool link_run::gc_sections() {
  if (!info_.gc_sections)
    return true;
  // Roots a plan's steps listed stay behind the entry.
  if (!plan_.entry.empty()) {
    // The node goes in front and points at the list the plan's steps may have built, so both sets
    // of roots are used.
    entry_root_.name = plan_.entry.c_str();
    entry_root_.next = info_.gc_sym_list;
    info_.gc_sym_list = &entry_root_;
  }
  // The sections must be flagged before the collection starts, since it decides from these flags
  // what to keep.
  for (obx *input = info_.input_obxs; input != nullptr; input = input->link_next)
    for (asection *s = input->sections; s != nullptr; s = s->next)
      if (script_keeps(s))
        s->flags |= OBX_SECT_KEEP;
  error_sink = this;
  // The handler is global to the library, so the previous one is put back straight after the call,
  // whether it succeeded or not.
  obx_error_handler_type previous = obx_set_error_handler(on_library_error);
  const obx_boolean ok = OBX_SEND(output_, _obx_gc_sections, (output_, &info_));
  obx_set_error_handler(previous);
  error_sink = nullptr;
  return ok || fail("gc_sections");
}

// ---------------------------------------------------------------- 6. mapping

bool matches(const std::string &pattern, const char *name) { return kest::fnmatch(pattern.c_str(), name, 0) == 0; }

std::string exact_pattern(const char *name) {
  std::string pattern;
  for (const char *p = name; *p != '\0'; ++p) {
    // Escapes what fnmatch would read as a wildcard: a section named "a*b" gives "a\*b", which
    // matches that name and no other.
    if (std::strchr("*?[\\", *p) != nullptr)
      pattern += '\\';
    pattern += *p;
  }
  return pattern;
}

std::vector<output_section> link_run::output_specs() const {
  // The plan's own sections are used when it has some, and in any final link, where an empty plan
  // gives an empty list. Glue patterns go after the plan's patterns for ".text", so glue lands
  // behind ordinary code.
  if (!plan_.sections.empty() || !plan_.relocatable) {
    std::vector<output_section> specs = plan_.sections;
    for (output_section &spec : specs)
      if (spec.name == ".text")
        spec.patterns.insert(spec.patterns.end(), arm_glue_patterns().begin(), arm_glue_patterns().end());
    return specs;
  }
  std::vector<output_section> specs;
  for (obx *input = info_.input_obxs; input != nullptr; input = input->link_next)
    for (asection *s = input->sections; s != nullptr; s = s->next) {
      // A relocatable link without a plan makes one output section per distinct input name, in
      // order of first sight: inputs with .text, .data and then .data, .bss give .text, .data,
      // .bss.
      std::string pattern = exact_pattern(s->name);
      bool known = false;
      for (const output_section &spec : specs)
        known = known || spec.patterns.front() == pattern;
      if (!known)
        specs.push_back({s->name, std::nullopt, {pattern}, {}});
    }
  return specs;
}

// Finds the output section of one input section; answers whether it has one.
bool link_run::take(asection *s) {
  // A section already given an output, for instance by the duplicate rule, is left as it is.
  if (s->output_section != nullptr)
    return false;
  // The absolute section is the mark for "not in the output". It stays on whatever returns false
  // below, and map_sections replaces it for the sections recorded in placed_.
  s->output_section = obx_abs_section;
  if ((s->flags & OBX_SECT_EXCLUDE) != 0 || (is_image() && (s->flags & OBX_SECT_ALLOCATE) == 0))
    return false;
  // Discard patterns are tried first, so they win over any output section that would also match.
  for (const std::string &pattern : plan_.discard_patterns)
    if (matches(pattern, s->name))
      return false;
  // The first match wins, by output section and then by pattern, so a broad pattern must stand
  // after the narrow ones it would otherwise swallow.
  for (std::size_t i = 0; i < specs_.size(); ++i)
    for (std::size_t j = 0; j < specs_[i].patterns.size(); ++j)
      if (matches(specs_[i].patterns[j], s->name)) {
        placed_.push_back({s, i, j});
        return true;
      }
  return false;
}

// The output section a linker-made section of the dynamic object goes to:
// its own name, but the GOT's two parts share ".got" and every allocated
// dynamic relocation section other than the PLT's shares ".rel.dyn" (or
// ".rela.dyn"), as the dynamic tags and the GOT's kinds assume.
std::string dynamic_output_name(const asection *s) {
  const std::string name = s->name;
  if (name == ".got.plt")
    return ".got";
  // An allocated ".rel.got" of type SHT_REL goes to ".rel.dyn", while ".rel.plt" keeps its own
  // name because the dynamic section describes it separately.
  const unsigned int type = elf_section_type(s);
  if ((type == SHT_REL || type == SHT_RELA) && (s->flags & OBX_SECT_ALLOCATE) != 0 && name != ".rel.plt" &&
      name != ".rela.plt")
    return type == SHT_REL ? ".rel.dyn" : ".rela.dyn";
  return name;
}

// Maps the dynamic object's linker-made sections that no plan pattern takes
// to output sections of the names above: the plan's of that name when it
// has one (its position then stands), else new ones after the plan's, a
// ".rel.dyn" just before the PLT's relocations.  The GOT's ".got.plt" goes
// before ".got".  Each gets the pattern of its exact name, so that mapping
// then takes it.
void link_run::map_dynamic_sections() {
  if (info_.hash->type != obx_link_elf_hash_table || output_->xvec->flavour != obx_target_elf_flavour)
    return;
  obx *dynobj = elf_hash_table(&info_)->dynobj;
  if (dynobj == nullptr)
    return;
  auto spec_named = [&](const std::string &name) {
    return std::find_if(specs_.begin(), specs_.end(), [&](const output_section &o) { return o.name == name; });
  };
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    // One comparison asks for two things: the linker made the section, and it is not excluded.
    if ((s->flags & (OBX_SECT_LINKER_MADE | OBX_SECT_EXCLUDE)) != OBX_SECT_LINKER_MADE ||
        s->output_section != nullptr)
      continue;
    // A section that the plan places or discards is left to take(). This also covers a second
    // section of a name handled earlier in the loop, whose exact pattern is by then in specs_.
    bool planned = false;
    for (const output_section &spec : specs_)
      for (const std::string &pattern : spec.patterns)
        planned = planned || matches(pattern, s->name);
    for (const std::string &pattern : plan_.discard_patterns)
      planned = planned || matches(pattern, s->name);
    if (planned)
      continue;
    const std::string target = dynamic_output_name(s);
    auto spec = spec_named(target);
    if (spec == specs_.end()) {
      auto at = specs_.end();
      // The two relocation sections are kept adjacent whichever comes first: ".rel.dyn" is
      // inserted at the position of ".rel.plt", and ".rel.plt" just after ".rel.dyn". When the
      // partner is absent the position is the end of the list.
      if (target == ".rel.dyn" || target == ".rela.dyn") {
        at = spec_named(target == ".rel.dyn" ? ".rel.plt" : ".rela.plt");
      } else if (target == ".rel.plt" || target == ".rela.plt") {
        at = spec_named(target == ".rel.plt" ? ".rel.dyn" : ".rela.dyn");
        if (at != specs_.end())
          ++at;
      }
      // Inserting invalidates earlier iterators, so spec is taken from the result.
      spec = specs_.insert(at, {target, std::nullopt, {}, {}});
    }
    std::vector<std::string> &patterns = spec->patterns;
    const std::string pattern = exact_pattern(s->name);
    auto got = std::find(patterns.begin(), patterns.end(), exact_pattern(".got"));
    // Pattern order is layout order in place_section, so putting this pattern before ".got" places
    // the PLT's part of the table first.
    if (pattern == exact_pattern(".got.plt") && got != patterns.end())
      patterns.insert(got, pattern);
    else
      patterns.push_back(pattern);
  }
}

bool link_run::map_sections() {
  // Made before the specifications and the walk over the inputs, so that the new section is mapped
  // like any other.
  make_eh_frame_hdr();
  specs_ = output_specs();
  map_dynamic_sections();
  for (obx *input = info_.input_obxs; input != nullptr; input = input->link_next)
    for (asection *s = input->sections; s != nullptr; s = s->next)
      take(s);

  // The flags an output section inherits. Marks that concern an input's handling, such as
  // OBX_SECT_KEEP and OBX_SECT_LINKER_MADE, are not passed on.
  constexpr flagword carried = OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY | OBX_SECT_CODE |
                               OBX_SECT_DATA | OBX_SECT_ROM | OBX_SECT_HAS_CONTENTS | OBX_SECT_NEVER_LOAD |
                               OBX_SECT_THREAD_LOCAL | OBX_SECT_DEBUGGING | OBX_SECT_SMALL_DATA;
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    flagword flags = 0;
    unsigned int alignment = 0;
    for (const placed_input &p : placed_)
      if (p.output == i) {
        flags |= p.section->flags & carried;
        // The strictest input decides: powers 2, 4 and 0 give 4, an alignment of 16 bytes.
        alignment = std::max(alignment, p.section->alignment_power);
      }
    // Made without flags first, as a linker makes them, so that an ELF
    // output section of a special name (".dynsym", ".hash"...) takes its type.
    asection *o = obx_make_section_anyway_with_flags(output_, specs_[i].name.c_str(), OBX_SECT_NO_FLAGS);
    if (o == nullptr)
      return fail("output section " + specs_[i].name);
    o->flags = flags;
    o->alignment_power = alignment;
    o->output_section = o;
    o->output_offset = 0;
    outputs_.push_back(o);
  }
  // A second pass, since an input can only point at its output once all of those exist.
  for (const placed_input &p : placed_) {
    p.section->output_section = outputs_[p.output];
    outputs_[p.output]->linker_has_input = 1;
    // An ELF output section takes its type, flags and linked section from
    // its inputs.
    if (!OBX_SEND(output_, _obx_init_private_section_data,
                  (p.section->owner, p.section, output_, outputs_[p.output], &info_)))
      return fail("private data of " + describe(p.section));
  }
  if (!plan_.object_symbols_section.empty())
    for (std::size_t i = 0; i < specs_.size(); ++i)
      if (specs_[i].name == plan_.object_symbols_section)
        info_.create_object_symbols_section = outputs_[i];

  for (const plan_symbol &symbol : plan_.symbols) {
    // An absolute symbol has no section to follow. The others are defined relative to an output
    // section, so they move with its address, which is not known yet.
    asection *section = obx_abs_section;
    if (symbol.where != plan_symbol::place::absolute) {
      section = nullptr;
      for (std::size_t i = 0; i < specs_.size(); ++i)
        if (specs_[i].name == symbol.section)
          section = outputs_[i];
      if (section == nullptr) {
        log_error("no output section " + symbol.section + " for " + symbol.name);
        return false;
      }
    }
    obx_link_hash_entry *h = nullptr;
    if (!_obx_generic_link_add_one_symbol(&info_, output_, symbol.name.c_str(), OBX_SYM_GLOBAL, section,
                                          symbol.value, nullptr, TRUE, FALSE, &h))
      return fail("symbol " + symbol.name);
    // The entry is kept because a section_end symbol still has a provisional value here.
    symbols_.push_back({&symbol, h});
  }
  return true;
}

// ---------------------------------------------------------------- 7. sizing

// The header of the exception frames, made in the first ordinary input.
void link_run::make_eh_frame_hdr() {
  if (!plan_.dynamic || !info_.eh_frame_hdr || info_.hash->type != obx_link_elf_hash_table)
    return;
  for (obx *input = info_.input_obxs; input != nullptr; input = input->link_next) {
    // Shared libraries and inputs of other formats are passed over, as they add no sections of
    // their own to this output.
    if ((input->flags & OBX_FILE_DYNAMIC) != 0 || input->xvec->flavour != obx_target_elf_flavour)
      continue;
    asection *s = obx_make_section_with_flags(input, ".eh_frame_hdr",
                                              OBX_SECT_ALLOCATE | OBX_SECT_LOADABLE | OBX_SECT_READ_ONLY |
                                                  OBX_SECT_HAS_CONTENTS | OBX_SECT_IN_MEMORY | OBX_SECT_LINKER_MADE);
    if (s != nullptr) {
      // A power of two: the header is aligned to 4 bytes.
      s->alignment_power = 2;
      elf_hash_table(&info_)->eh_info.hdr_sec = s;
    }
    // Only the first suitable input is tried, whether or not the section could be made there.
    return;
  }
}

obx_elf_version_expr *match_expr(obx_elf_version_expr_head *head, obx_elf_version_expr *prev, const char *name) {
  // A null prev starts at the head and any other value resumes after it, so a caller can step
  // through all the matches of a name.
  for (obx_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr; e = e->next)
    if (kest::fnmatch(e->pattern, name, 0) == 0)
      return e;
  return nullptr;
}

// The plan's version table as the caller's node list.
obx_elf_version_tree *link_run::version_nodes() {
  const std::vector<version_node> &table = plan_.dynamic->versions;
  auto head_of = [&](const std::vector<std::string> &patterns) {
    obx_elf_version_expr_head head{};
    obx_elf_version_expr **tail = &head.list;
    for (const std::string &pattern : patterns) {
      exprs_.push_back(std::make_unique<obx_elf_version_expr>());
      obx_elf_version_expr *e = exprs_.back().get();
      // The strings belong to the plan, which outlives the run, so the nodes only point at them.
      e->pattern = pattern.c_str();
      // Set only for a literal name: "foo" gives itself, "foo*" gives null and is left to the
      // match function.
      e->symbol = pattern.find_first_of("*?[") == std::string::npos ? pattern.c_str() : nullptr;
      *tail = e;
      tail = &e->next;
    }
    return head;
  };
  unsigned int vernum = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    nodes_.push_back(std::make_unique<obx_elf_version_tree>());
    obx_elf_version_tree *t = nodes_.back().get();
    t->name = table[i].name.c_str();
    // Only an unnamed first node gets 0; named ones count from 1. A table of "V1", "V2" gets 1 and
    // 2, and one of "", "V1" gets 0 and 1.
    t->vernum = i == 0 && table[i].name.empty() ? 0 : ++vernum;
    t->globals = head_of(table[i].globals);
    t->locals = head_of(table[i].locals);
    t->name_indx = ~0u;
    t->match = match_expr;
    if (i != 0)
      nodes_[i - 1]->next = t;
  }
  // Dependencies wait for a second pass, when every node exists, so a version may name one that
  // stands later in the table. A name found nowhere leaves version_needed null.
  for (std::size_t i = 0; i < table.size(); ++i) {
    obx_elf_version_deps **tail = &nodes_[i]->deps;
    for (const std::string &dep : table[i].deps) {
      deps_.push_back(std::make_unique<obx_elf_version_deps>());
      obx_elf_version_deps *d = deps_.back().get();
      for (std::size_t j = 0; j < table.size(); ++j)
        if (table[j].name == dep)
          d->version_needed = nodes_[j].get();
      *tail = d;
      tail = &d->next;
    }
  }
  return nodes_.empty() ? nullptr : nodes_.front().get();
}

bool link_run::dynamic_sizing() {
  if (!plan_.dynamic || output_->xvec->flavour != obx_target_elf_flavour)
    return true;
  // The qualified name is needed because the member function dynamic_sizing hides the type of the
  // same name inside the class.
  const linkdriver::dynamic_sizing &d = *plan_.dynamic;
  // Merging can shrink sections, so it comes before the dynamic sections are sized.
  if (d.merge_sections && info_.hash->type == obx_link_elf_hash_table &&
      !OBX_SEND(output_, _obx_merge_sections, (output_, &info_)))
    return fail("merge sections");
  auto text = [](const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; };
  std::vector<const char *> auxiliary;
  for (const std::string &name : d.auxiliary_filters)
    auxiliary.push_back(name.c_str());
  // The library finds the end of the list by this null; without filters the list is the null
  // alone.
  auxiliary.push_back(nullptr);
  asection *interp = nullptr;
  if (!obx_elf_size_dynamic_sections(output_, text(d.soname), text(d.rpath), text(d.filter), auxiliary.data(), &info_,
                                     &interp, version_nodes()))
    return fail("size dynamic sections");
  // The symbol table, hash and string sizes come last, because the call above can still add
  // dynamic symbols and strings.
  if (!obx_elf_size_dynsym_hash_dynstr(output_, &info_))
    return fail("size dynsym hash dynstr");
  return true;
}

// ---------------------------------------------------------------- 8. placement

obx_vma align_up(obx_vma value, unsigned int power) {
  obx_vma align = obx_vma{1} << (power > 31 ? 31 : power);
  // Rounds up to a multiple of the alignment: 0x1001 with power 4 gives 0x1010, and 0x1010 stays
  // as it is.
  return (value + align - 1) & ~(align - 1);
}

bool link_run::add_order(asection *o, obx_link_order_type type, obx_vma offset, obx_size_type size,
                         asection *input, const std::vector<obx_byte> *fill) {
  obx_link_order *order = obx_new_link_order(output_, o);
  if (order == nullptr)
    return fail("link order");
  order->type = type;
  order->offset = offset;
  order->size = size;
  if (type == obx_indirect_link_order) {
    order->u.indirect.section = input;
  } else {
    // The order points into the fill bytes held by specs_, so specs_ must stay unchanged until the
    // final link has run. order->size is the gap to cover, while this size is the length of the
    // pattern.
    order->u.data.contents = const_cast<obx_byte *>(fill->data());
    order->u.data.size = static_cast<unsigned int>(fill->size());
  }
  return true;
}

// Lays out one output section from start, its inputs in pattern, input and
// section order.
bool link_run::place_section(std::size_t index, asection *o, obx_vma start, obx_vma *size) {
  o->vma = o->lma = start;
  // A section without contents, such as ".bss", still gives its inputs offsets, but gets no link
  // orders because nothing is written for it.
  const bool contents = (o->flags & OBX_SECT_HAS_CONTENTS) != 0;
  const std::vector<obx_byte> &fill = specs_[index].fill;
  obx_vma offset = 0;
  // The mapping took the sections in input and section order, so one pass
  // over them per pattern keeps that order.
  for (std::size_t pattern = 0; pattern < specs_[index].patterns.size(); ++pattern)
    for (const placed_input &p : placed_) {
      if (p.output != index || p.pattern != pattern)
        continue;
      asection *s = p.section;
      // After 5 bytes, an input of power 2 goes to 8, and the gap from 5 to 8 gets a fill order of
      // 3 bytes if the section has a fill.
      obx_vma at = align_up(offset, s->alignment_power);
      if (contents && at > offset && !fill.empty() &&
          !add_order(o, obx_data_link_order, offset, at - offset, nullptr, &fill))
        return false;
      s->output_offset = at;
      // An input without contents inside a section that has them takes up its space but has no
      // bytes to copy.
      if (contents && (s->flags & OBX_SECT_HAS_CONTENTS) != 0 &&
          !add_order(o, obx_indirect_link_order, at, s->size, s, nullptr))
        return false;
      offset = at + s->size;
    }
  *size = offset;
  return true;
}

// Marks an empty output section excluded and unlinks it from the output.
void link_run::exclude(asection *o) {
  o->flags |= OBX_SECT_EXCLUDE;
  // Both ends of the list are kept right by hand: the head or the tail moves when the section was
  // first or last, and the count must agree with the links.
  if (o->prev != nullptr)
    o->prev->next = o->next;
  else
    output_->sections = o->next;
  if (o->next != nullptr)
    o->next->prev = o->prev;
  else
    output_->section_last = o->prev;
  --output_->section_count;
}

// Gives every output section its address, its inputs their offsets and
// their link orders; may run again when discarding changed a size.
bool link_run::lay_out() {
  obx_vma dot = 0;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    asection *o = outputs_[i];
    // Orders from an earlier pass are dropped first; otherwise a second layout would append to
    // them and each input would be written twice.
    o->map_head.link_order = o->map_tail.link_order = nullptr;
    // An address in the plan comes first, a relocatable output starts each section at 0, and
    // otherwise the section follows the previous one. With ".text" at 0x8000 of size 0x14, a
    // section of power 3 starts at 0x8018.
    obx_vma start = specs_[i].address ? *specs_[i].address : plan_.relocatable ? 0 : align_up(dot, o->alignment_power);
    obx_vma size = 0;
    if (!place_section(i, o, start, &size))
      return false;
    if (!obx_set_section_size(output_, o, size))
      return fail("size of " + specs_[i].name);
    dot = start + size;
  }
  return true;
}

// Frames and stabs of removed code go once the layout is known; when that
// changes a section the sections are laid out again.
bool link_run::discard_info() {
  if (output_->xvec->flavour != obx_target_elf_flavour || !is_elf_hash_table(info_.hash))
    return true;
  return !obx_elf_discard_info(output_, &info_) || lay_out();
}

bool link_run::place() {
  // Both come before the emptiness test below, as discarding may leave a section with no bytes.
  if (!lay_out() || !discard_info())
    return false;
  bool excluded = false;
  // The walk goes over outputs_ and not the output's own list, so unlinking a section does not
  // disturb it. outputs_ keeps the excluded ones, which holds its indices in step with specs_.
  for (asection *o : outputs_)
    if (o->size == 0) {
      exclude(o);
      excluded = true;
    }
  // The value is relative to the section, so its size marks the end: 0x20 in a section at 0x8000
  // resolves to 0x8020. An entry that is no longer a plain definition is left alone.
  for (const plan_symbol_entry &s : symbols_)
    if (s.symbol->where == plan_symbol::place::section_end && s.entry->type == obx_link_hash_defined)
      s.entry->u.def.value = s.entry->u.def.section->size;
  if (excluded)
    _obx_fix_excluded_sec_syms(output_, &info_);

  if (!plan_.entry.empty()) {
    obx_link_hash_entry *h = obx_link_hash_lookup(info_.hash, plan_.entry.c_str(), FALSE, FALSE, TRUE);
    if (h != nullptr && (h->type == obx_link_hash_defined || h->type == obx_link_hash_defweak)) {
      const asection *s = h->u.def.section;
      // For an input section at offset 0x40 of an output at 0x8000, a symbol value of 4 gives the
      // start address 0x8044. A section without an output uses its own address.
      obx_vma base = s->output_section != nullptr ? s->output_section->vma + s->output_offset : s->vma;
      obx_set_start_address(output_, h->u.def.value + base);
    } else {
      // Only logged: a link without its entry symbol still succeeds and keeps the start address
      // unset by this step.
      log("entry " + plan_.entry + " not found");
    }
  }
  return true;
}

// ---------------------------------------------------------------- 9. final link, 10. write

bool link_run::final_link() {
  // The plan's last chance to act, with addresses settled and nothing written yet.
  if (plan_.steps.placed && !plan_.steps.placed(output_, &info_)) {
    log_error("placement refused");
    return false;
  }
  // Segments are built from the sections that remain, so this has to follow the removal of empty
  // ones.
  if (!plan_.relocatable && output_->xvec->flavour == obx_target_elf_flavour &&
      !_obx_elf_map_sections_to_segments(output_, &info_))
    return fail("segments");
  obx_boolean ok = plan_.steps.final_link ? plan_.steps.final_link(output_, &info_)
                                          : OBX_SEND(output_, _obx_final_link, (output_, &info_));
  return ok || fail("final link");
}

bool link_run::write() {
  // Errors reported through callbacks did not stop the earlier steps; they do so here. output_ is
  // still set, so teardown discards the output.
  if (!result_.errors.empty())
    return false;
  obx *output = output_;
  // Ownership moves to the local, so that teardown does not close the output again.
  output_ = nullptr;
  bool ok;
  if (plan_.output_path.empty()) {
    ok = obx_make_readable(output);
    if (ok) {
      // The bytes are copied out before the close, which ends the use of the in-memory stream.
      const auto *bim = static_cast<const obx_in_memory *>(output->iostream);
      result_.image.assign(bim->buffer, bim->buffer + bim->size);
    }
    // The close stands first in the expression so that it runs even when the output could not be
    // made readable.
    ok = obx_close(output) && ok;
  } else {
    ok = obx_close(output);
    // Read back only after the close, when the library has finished the file.
    std::ifstream file(plan_.output_path, std::ios::binary);
    result_.image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return ok || fail("write");
}

// Releases whatever the run got as far as making, so it works after a failure at any step. The
// output goes first, then the hash table, then the inputs in reverse order of opening, and last
// the two tables behind their flags.
void link_run::teardown() {
  if (output_ != nullptr) {
    // A failed link leaves no output behind: nothing is written.
    obx_section_list_clear(output_);
    obx_close(output_);
    if (!plan_.output_path.empty())
      std::remove(plan_.output_path.c_str());
  }
  if (info_.hash != nullptr) {
    // A table made by the plan's own step may need its own release; otherwise the function saved
    // in begin() is used.
    if (plan_.steps.free_table)
      plan_.steps.free_table(info_.hash);
    else if (free_slot_ != nullptr)
      free_slot_(info_.hash);
  }
  for (auto it = opened_.rbegin(); it != opened_.rend(); ++it)
    obx_close(*it);
  if (keep_made_)
    obx_hash_table_free(&keep_);
  if (table_made_)
    obx_section_already_linked_table_free();
}

}  // namespace

link_result run_link(const link_plan &plan) {
  link_result result;
  link_run run(plan, result);
  // The previous run is restored at the end, so a plan's hook may itself run a link. Teardown
  // happens before that, so callbacks it triggers still reach this run.
  link_run *previous = active;
  active = &run;
  bool ok = run.run();
  run.teardown();
  active = previous;
  // The error list is consulted again because a callback may have added to it after write() made
  // its check.
  result.ok = ok && result.errors.empty();
  return result;
}

}  // namespace linkdriver
