// The library-wide error code, its messages, the replaceable diagnostic
// handler with its %A and %B directives, and the internal-check notices.
#include "coff.h"
#include "libobx.h"

#include <libkest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace obxlib {

// Keeps one error code for the whole process, plus the input and inner error behind a failure on
// input, and turns them into text on request. The setters store values and build no text, so a
// message reflects errno and the recorded input as they stand when it is asked for. Diagnostics go
// through a handler pointer that starts at the default handler, which expands its two own
// directives into a copy of the format and leaves the rest to vfprintf. The internal checks report
// through the same pointer: an assertion returns to its caller, an abort ends the process.
const char OBX_VERSION_STRING[] = "(OBX Object Tools) 1.0";

// No message catalogue is installed: every text is its own translation.
const char *dgettext(const char *, const char *msgid) { return msgid; }

namespace {

obx_error_type obx_error = obx_error_no_error;
// Set together with input_error by the three-argument setter. The descriptor is held by pointer
// and read when the message is built, so it must still exist then.
obx *input_obx = nullptr;
obx_error_type input_error = obx_error_no_error;
const char *_obx_error_program_name = nullptr;

// Indexed by error code, so the order must follow the enumeration. The assertion below catches a
// wrong count but not two entries swapped.
constexpr const char *_obx_errmsgs[] = {
    "No error",
    "System call error",
    "Invalid obx target",
    "File in wrong format",
    "Archive object file in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run ranlib to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "Error reading %s: %s",
    "#<Invalid error code>",
};
static_assert(sizeof _obx_errmsgs / sizeof _obx_errmsgs[0] == obx_error_invalid_error_code + 1);

// Size of the buffer in which the default handler rewrites a format.
constexpr std::size_t HANDLER_BUFFER = 1000;

}  // namespace

obx_error_handler_type _obx_error_handler = _obx_default_error_handler;

obx_error_type obx_get_error() { return obx_error; }

void obx_set_error(obx_error_type code) { obx_error = code; }

void obx_set_error(obx_error_type code, obx *input, obx_error_type inner) {
  obx_error = code;
  if (code != obx_error_on_input)
    return;
  // An inner error must come before obx_error_on_input in the enumeration. This keeps the
  // recursion in obx_errmsg one level deep.
  if (inner >= obx_error_on_input)
    _obx_abort("obx", 357, "obx_set_error");
  input_obx = input;
  input_error = inner;
}

const char *obx_errmsg(obx_error_type code) {
  if (code == obx_error_on_input) {
    const char *inner = obx_errmsg(input_error);
    const char *name = input_obx != nullptr && input_obx->filename != nullptr ? input_obx->filename : "";
    // Each call replaces the text that the previous one made.
    static char *text = nullptr;
    const char *pattern = _(_obx_errmsgs[obx_error_on_input]);
    // The first call measures, the second writes. With "a.o" and "File truncated" the text is 33
    // characters, so 34 bytes are allocated.
    int length = std::snprintf(nullptr, 0, pattern, name, inner);
    char *made = length < 0 ? nullptr : static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1));
    // Without memory the caller still gets the inner message, and the text of an earlier call
    // stays valid.
    if (made == nullptr)
      return inner;
    std::snprintf(made, static_cast<std::size_t>(length) + 1, pattern, name, inner);
    std::free(text);
    text = made;
    return text;
  }
  // errno is read now, not when the error was set, so a library call made in between can change
  // the message.
  if (code == obx_error_system_call)
    return kest::xstrerror(errno);
  // The unsigned comparison also catches negative codes, which then share the last message.
  if (static_cast<unsigned>(code) > obx_error_invalid_error_code)
    code = obx_error_invalid_error_code;
  return _(_obx_errmsgs[code]);
}

void obx_perror(const char *text) {
  // The message is fetched before anything is printed, because output calls may change errno.
  const char *message = obx_errmsg(obx_get_error());
  if (text == nullptr || *text == '\0')
    std::fprintf(stderr, "%s\n", message);
  else
    std::fprintf(stderr, "%s: %s\n", text, message);
}

// Returning the previous handler lets a caller install its own for a while and put the old one
// back.
obx_error_handler_type obx_set_error_handler(obx_error_handler_type handler) {
  obx_error_handler_type previous = _obx_error_handler;
  _obx_error_handler = handler;
  return previous;
}

obx_error_handler_type obx_get_error_handler() { return _obx_error_handler; }

// Stores the pointer without copying, so the string must outlive its use by the handler. Null
// brings back the "OBX: " prefix.
void obx_set_error_program_name(const char *name) { _obx_error_program_name = name; }

namespace {

// The name a %B directive prints: "archive(member)" for a member.
void descriptor_name(const obx *abx, char *out, std::size_t room) {
  if (abx->my_archive != nullptr)
    std::snprintf(out, room, "%s(%s)", abx->my_archive->filename, abx->filename);
  else
    std::snprintf(out, room, "%s", abx->filename);
}

// The group a section belongs to, for %A: its ELF section group, or its
// COFF comdat.  A standard section has no owner and so no group.
const char *section_group_name(const asection *section) {
  const obx *owner = section->owner;
  if (owner == nullptr || owner->xvec == nullptr)
    return nullptr;
  // For ELF, a section that itself carries OBX_SECT_GROUP gets no group name; other sections are
  // looked up.
  if (owner->xvec->flavour == obx_target_elf_flavour)
    return (section->flags & OBX_SECT_GROUP) != 0 ? nullptr : _obx_elf_group_name(section);
  const coff_comdat_info *comdat = obx_coff_get_comdat_section(owner, section);
  return comdat != nullptr ? comdat->name : nullptr;
}

// The name a %A directive prints: "section[group]" for a group member.
void section_name(const asection *section, char *out, std::size_t room) {
  const char *group = section_group_name(section);
  if (group != nullptr)
    std::snprintf(out, room, "%s[%s]", section->name, group);
  else
    std::snprintf(out, room, "%s", section->name);
}

// Appends text at *cursor, doubling each '%'; cuts text from its end when the
// doubled form does not fit *avail, which then becomes 0.
void append_escaped(char *&cursor, std::size_t &avail, const char *text) {
  std::size_t length = std::strlen(text);
  std::size_t percents = 0;
  for (std::size_t i = 0; i < length; ++i)
    percents += text[i] == '%';
  // With "a%b" and room for 3, the doubled form needs 4, so "b" goes and "a%%" is written. With
  // room for 2 the "%" goes as well, leaving "a", so a doubled pair is not split.
  if (length + percents > avail) {
    // Drop characters from the end until the doubled text fits.
    while (length > 0 && length + percents > avail) {
      --length;
      percents -= text[length] == '%';
    }
    avail = 0;
  } else {
    avail -= length + percents;
  }
  // The result becomes part of a printf format, so a single '%' from a file name would be read as
  // a conversion.
  for (std::size_t i = 0; i < length; ++i) {
    *cursor++ = text[i];
    if (text[i] == '%')
      *cursor++ = '%';
  }
}

}  // namespace

void _obx_default_error_handler(const char *format, ...) {
  // Pushes out pending standard output first, so that it comes before the diagnostic when both
  // streams share a destination.
  std::fflush(stdout);
  if (_obx_error_program_name != nullptr)
    std::fprintf(stderr, "%s: ", _obx_error_program_name);
  else
    std::fprintf(stderr, "OBX: ");

  std::size_t format_length = std::strlen(format);
  if (format_length >= HANDLER_BUFFER)
    _exit(1);

  std::va_list args;
  va_start(args, format);
  char buffer[HANDLER_BUFFER + 1];
  char *cursor = buffer;
  // Counts what substitutions may add beyond the format's own characters and the final null. A
  // 7-character format leaves 1000 - 7 - 1 = 992.
  std::size_t avail = HANDLER_BUFFER - format_length - 1;
  const char *rest = format;
  bool substituted = false;
  for (const char *p = format; *p != '\0'; ++p) {
    if (p[0] != '%' || p[1] == '\0')
      continue;
    // Skips both characters, so the second '%' of "%%B" does not start a directive.
    if (p[1] != 'A' && p[1] != 'B') {
      ++p;
      continue;
    }
    std::memcpy(cursor, rest, static_cast<std::size_t>(p - rest));
    cursor += p - rest;
    substituted = true;
    // With no room left, two stars take the place of the directive's own two characters, so the
    // length stays within what was reserved.
    if (avail == 0) {
      *cursor++ = '*';
      *cursor++ = '*';
    } else {
      char text[HANDLER_BUFFER];
      std::size_t room = avail + 1 < sizeof text ? avail + 1 : sizeof text;
      if (p[1] == 'B') {
        obx *abx = va_arg(args, obx *);
        if (abx == nullptr)
          _obx_abort("obx", 538, "_obx_default_error_handler");
        descriptor_name(abx, text, room);
      } else {
        asection *section = va_arg(args, asection *);
        if (section == nullptr)
          _obx_abort("obx", 554, "_obx_default_error_handler");
        section_name(section, text, room);
      }
      // The two directive characters become room for the substitution.
      avail += 2;
      append_escaped(cursor, avail, text);
    }
    ++p;
    rest = p + 1;
  }
  // The rest of the format is copied with its terminator. Directive arguments have been taken from
  // args by now and vfprintf continues from there, so callers must pass all %A and %B arguments
  // before the others.
  if (substituted) {
    std::strcpy(cursor, rest);
    format = buffer;
  }
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::putc('\n', stderr);
}

// Reports through the installed handler and then exits even if that handler returns. _exit runs no
// atexit functions and flushes no stdio buffers. The formats used here hold neither %A nor %B, so
// the default handler can call this without looping.
void _obx_abort(const char *file, int line, const char *function) {
  if (function != nullptr)
    (*_obx_error_handler)(_("OBX %s internal error, aborting at %s line %d in %s\n"), OBX_VERSION_STRING, file, line,
                          function);
  else
    (*_obx_error_handler)(_("OBX %s internal error, aborting at %s line %d\n"), OBX_VERSION_STRING, file, line);
  (*_obx_error_handler)(_("Please report this bug.\n"));
  _exit(1);
}

// Returns after reporting, so code behind a failed check goes on running and must cope with the
// condition.
void obx_assert(const char *file, int line) {
  (*_obx_error_handler)(_("OBX %s assertion fail %s:%d"), OBX_VERSION_STRING, file, line);
}

const char *obx_format_string(obx_format format) {
  static constexpr const char *names[] = {"unknown", "object", "archive", "core"};
  // The unsigned comparison rejects negative values too, which keeps the index inside the table.
  if (static_cast<unsigned>(format) >= obx_type_end)
    return "invalid";
  return names[format];
}

}  // namespace obxlib
