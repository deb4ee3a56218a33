#pragma once

#include <memory>
#include <string>

class QVExpandingLabel;

// A movie's synopsis as the movie page and the tablet showtimes header show it: plain text in the
// subtitle colour with a little extra leading, and a bold, right-aligned "more" button that opens it.
// Callers set the collapsed line count, the text and the delegate.
std::shared_ptr<QVExpandingLabel> makeSynopsisLabel(const std::string& moreButtonTitle);
