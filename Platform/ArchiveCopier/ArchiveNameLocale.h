#pragma once

#include <locale.h>

// While one lives, this thread converts the names in archives with a UTF-8 character set. The
// programs set no locale, and in the "C" one (ASCII) libarchive answers no name at all for an entry
// its archive marks as UTF-8 (a zip's language-encoding flag, which most writers set on any name
// beyond ASCII): such an entry read as one without a name. Names without the mark pass as their
// bytes in either locale. One lives around each archive that is read, from its making to its
// release, on the thread that reads it (the locale is the thread's own).
class ArchiveNameLocale {
public:
    ArchiveNameLocale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ~ArchiveNameLocale() {
        if (!utf8_) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    ArchiveNameLocale(const ArchiveNameLocale&) = delete;
    ArchiveNameLocale& operator=(const ArchiveNameLocale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};
