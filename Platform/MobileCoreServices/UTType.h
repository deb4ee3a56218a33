#pragma once

#include <optional>
#include <string>
#include <string_view>

// Uniform type identifiers: a small fixed table of the types code here names (documents, movies,
// audio, images, text), with their MIME types, file-name extensions and what each conforms to.
// Tags are matched without regard to ASCII case. A tag outside the table has no preferred
// identifier (the platform would make a dynamic one; nothing here needs it).

inline constexpr const char* kUTTagClassMIMEType = "public.mime-type";
inline constexpr const char* kUTTagClassFilenameExtension = "public.filename-extension";

inline constexpr const char* kUTTypeData = "public.data";
inline constexpr const char* kUTTypeContent = "public.content";
inline constexpr const char* kUTTypeText = "public.text";
inline constexpr const char* kUTTypePlainText = "public.plain-text";
inline constexpr const char* kUTTypeHTML = "public.html";
inline constexpr const char* kUTTypeXML = "public.xml";
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypePDF = "com.adobe.pdf";
inline constexpr const char* kUTTypeAudiovisualContent = "public.audiovisual-content";
inline constexpr const char* kUTTypeMovie = "public.movie";
inline constexpr const char* kUTTypeVideo = "public.video";
inline constexpr const char* kUTTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline constexpr const char* kUTTypeMPEG4 = "public.mpeg-4";
inline constexpr const char* kUTTypeAudio = "public.audio";
inline constexpr const char* kUTTypeMP3 = "public.mp3";
inline constexpr const char* kUTTypeMPEG4Audio = "public.mpeg-4-audio";
inline constexpr const char* kUTTypeAIFF = "public.aiff-audio";
inline constexpr const char* kUTTypeWAV = "com.microsoft.waveform-audio";

// The identifier the table prefers for a tag of the class (kUTTagClassMIMEType or
// kUTTagClassFilenameExtension), or nullopt. conformingTo, when given, limits the answer to types
// that conform to it.
std::optional<std::string> UTTypeCreatePreferredIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                                  std::optional<std::string_view> conformingTo = std::nullopt);
// Whether `type` is `conformsTo` or conforms to it through the table's parents.
bool UTTypeConformsTo(std::string_view type, std::string_view conformsTo);
// The preferred tag of the class for a type of the table, or nullopt.
std::optional<std::string> UTTypeCopyPreferredTagWithClass(std::string_view type, std::string_view tagClass);
