/*
 * Answers questions about uniform types from one constant in-memory table: which type a MIME type
 * or file-name extension stands for, which tag a type prefers, and whether one type descends from
 * another. Lookups scan the table in its written order, so the order of entries decides ties.
 * Conformance climbs from an entry to its parents by identifier, looking each parent up again in
 * the same table.
 */
#include "MobileCoreServices/UTType.h"

#include <vector>

namespace {

// The views do not own their text. They point at string literals, which live as long as the
// program, so text built at run time must not be put here.
struct TypeEntry {
    std::string_view identifier;
    // Direct parents only; remoter ancestors are found by recursion. The links must stay free of
    // cycles, or a failed conformance test would not end.
    std::vector<std::string_view> parents;
    std::vector<std::string_view> mimeTypes;   // preferred first
    std::vector<std::string_view> extensions;  // preferred first
};

const std::vector<TypeEntry>& table() {
    // Built on first use and never freed, so the references and pointers handed out stay valid
    // even during static destruction.
    static const auto& entries = *new std::vector<TypeEntry>{
        {kUTTypeData, {}, {}, {}},
        {kUTTypeContent, {}, {}, {}},
        {kUTTypeText, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypePlainText, {kUTTypeText}, {"text/plain"}, {"txt", "text"}},
        {kUTTypeHTML, {kUTTypeText}, {"text/html"}, {"html", "htm"}},
        {kUTTypeXML, {kUTTypeText}, {"application/xml", "text/xml"}, {"xml"}},
        {kUTTypeImage, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeJPEG, {kUTTypeImage}, {"image/jpeg", "image/jpg"}, {"jpeg", "jpg", "jpe"}},
        {kUTTypePNG, {kUTTypeImage}, {"image/png"}, {"png"}},
        {kUTTypePDF, {kUTTypeData, kUTTypeContent}, {"application/pdf"}, {"pdf"}},
        {"public.epub", {kUTTypeData, kUTTypeContent}, {"application/epub+zip"}, {"epub"}},
        {kUTTypeAudiovisualContent, {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeMovie, {kUTTypeAudiovisualContent}, {}, {}},
        {kUTTypeVideo, {kUTTypeMovie}, {}, {}},
        {kUTTypeQuickTimeMovie, {kUTTypeMovie}, {"video/quicktime"}, {"mov", "qt"}},
        {kUTTypeMPEG4, {kUTTypeMovie}, {"video/mp4", "video/mpeg4"}, {"mp4", "mpeg4"}},
        {"com.apple.m4v-video", {kUTTypeMovie}, {"video/x-m4v"}, {"m4v"}},
        {"public.mpeg", {kUTTypeMovie}, {"video/mpeg"}, {"mpeg", "mpg", "mpv"}},
        {"public.3gpp", {kUTTypeMovie}, {"video/3gpp", "audio/3gpp"}, {"3gp", "3gpp"}},
        {kUTTypeAudio, {kUTTypeAudiovisualContent}, {}, {}},
        {kUTTypeMP3, {kUTTypeAudio}, {"audio/mpeg", "audio/mp3", "audio/mpeg3", "audio/x-mp3"}, {"mp3"}},
        {kUTTypeMPEG4Audio, {kUTTypeAudio}, {"audio/mp4", "audio/x-m4a", "audio/m4a"}, {"m4a"}},
        {"com.apple.mpeg-4-ringtone", {kUTTypeAudio}, {"audio/x-m4r"}, {"m4r"}},
        {kUTTypeAIFF, {kUTTypeAudio}, {"audio/aiff", "audio/x-aiff"}, {"aiff", "aif"}},
        {kUTTypeWAV, {kUTTypeAudio}, {"audio/wav", "audio/x-wav", "audio/vnd.wave"}, {"wav"}},
        {"public.aac-audio", {kUTTypeAudio}, {"audio/aac", "audio/x-aac"}, {"aac"}},
    };
    return entries;
}

// Folds only A to Z and ignores the locale; other bytes must match exactly.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

const TypeEntry* entryFor(std::string_view identifier) {
    for (const auto& entry : table()) {
        if (equalsIgnoringASCIICase(entry.identifier, identifier)) return &entry;
    }
    return nullptr;
}

}  // namespace

// Climbs depth first. For public.mp3 against public.data it tries public.audio, then
// public.audiovisual-content, then public.data, which matches.
bool UTTypeConformsTo(std::string_view type, std::string_view conformsTo) {
    // Tested before the lookup, so an identifier outside the table still conforms to itself.
    if (equalsIgnoringASCIICase(type, conformsTo)) return true;
    const TypeEntry* entry = entryFor(type);
    if (!entry) return false;
    for (std::string_view parent : entry->parents) {
        if (UTTypeConformsTo(parent, conformsTo)) return true;
    }
    return false;
}

std::optional<std::string> UTTypeCreatePreferredIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                                  std::optional<std::string_view> conformingTo) {
    const bool byMIME = tagClass == kUTTagClassMIMEType;
    if (!byMIME && tagClass != kUTTagClassFilenameExtension) return std::nullopt;
    // Only MIME tags are trimmed: "audio/mpeg ; codecs=x" becomes "audio/mpeg". Extensions are
    // compared as given and are listed without a leading dot.
    if (byMIME) {
        // Parameters ("audio/mpeg; codecs=...") do not name another type.
        tag = tag.substr(0, tag.find(';'));
        while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    }
    for (const auto& entry : table()) {
        const auto& tags = byMIME ? entry.mimeTypes : entry.extensions;
        for (std::string_view candidate : tags) {
            if (!equalsIgnoringASCIICase(candidate, tag)) continue;
            // A type that fails the filter is passed over without ending the search, so a later
            // entry with the same tag can still answer.
            if (conformingTo && !UTTypeConformsTo(entry.identifier, *conformingTo)) continue;
            return std::string(entry.identifier);
        }
    }
    return std::nullopt;
}

std::optional<std::string> UTTypeCopyPreferredTagWithClass(std::string_view type, std::string_view tagClass) {
    const TypeEntry* entry = entryFor(type);
    if (!entry) return std::nullopt;
    // Any class other than MIME selects the extensions for the moment; the next line turns away
    // unknown classes before the list is used.
    const auto& tags = tagClass == kUTTagClassMIMEType ? entry->mimeTypes : entry->extensions;
    if (tagClass != kUTTagClassMIMEType && tagClass != kUTTagClassFilenameExtension) return std::nullopt;
    // Abstract types such as public.image carry no tags, and front() on an empty vector is
    // undefined.
    if (tags.empty()) return std::nullopt;
    return std::string(tags.front());
}
