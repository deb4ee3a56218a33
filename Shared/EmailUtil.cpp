/*
 * Builds an email about a movie in two forms: an HTML body made of nested tables with inline
 * styles, and a plain text one. Both fill the same localized strings, so a change of wording
 * reaches both. In the HTML form the title, the localized strings and the addresses are escaped as
 * they go in; the text form uses them as they are. The poster and share links pass through a
 * filter that keeps only http and https. No state is kept between calls.
 */
#include "EmailUtil.h"

#include "AppSettings.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "MovieTypes.h"
#include "UIKit/NSAttributedStringHTML.h"
#include "Utilities/NSString+HTMLEscaping.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// These lists and the styles below are placed inside double-quoted attributes, so they must not
// contain a double quote.
constexpr char kHeadingFace[] = "Lucida Grande,Lucida Sans Unicode,Arial,Helvetica,Geneva,Verdana,sans-serif";
constexpr char kFooterFace[] = "Geneva,Verdana,Arial,Helvetica,sans-serif";
// The image paths start with a slash because they are joined straight onto the content host's
// root, which is used as having none at its end.
constexpr char kTopBanner[] = "/trailers/images/share/email_top20080731.gif";
constexpr char kButton[] = "/trailers/images/share/email_button20080731.gif";
constexpr char kBottomBanner[] = "/trailers/images/share/email_bottom20080731.gif";
constexpr char kFooterLinkStyle[] = "font-size:9px; color:#989898; text-decoration:underline;";
constexpr char kClosingLinkStyle[] = "color:#333333!important; text-decoration:none!important";

// The link's text when it is a web link; anything else (javascript:, data:) gives "".
std::string webLink(const std::shared_ptr<NSURL>& url) {
    if (!url) return {};
    // Lowercased first, so that HTTP and HTTPS in capitals pass too. An address without a scheme
    // compares as an empty string and is refused.
    const std::string scheme = NSString::lowercaseString(url->scheme().value_or(""));
    if (scheme != "http" && scheme != "https") return {};
    return url->absoluteString();
}

// An address for an href or src: only web links.
std::string webAddress(const std::shared_ptr<NSURL>& url) { return EmailUtil::escapeHTML(webLink(url)); }

// The words of a link followed by its address, on one line of plain text.
std::string textLink(const std::string& words, const std::string& address) {
    return address.empty() ? words : words + ": " + address;
}

std::string contentHostAddress(std::string_view path) {
    return EmailUtil::escapeHTML(AppSettings::contentHostRoot() + std::string(path));
}

// Escapes the address once and uses it as both the target and the visible text, so callers pass it
// raw.
std::string closingLink(const std::string& address) {
    const std::string escaped = EmailUtil::escapeHTML(address);
    return "<a href=\"" + escaped + "\" style=\"" + kClosingLinkStyle + "\">" + escaped + "</a>";
}

}  // namespace

std::string EmailUtil::escapeHTML(std::string_view text) { return NSString_HTMLEscaping::stringByEscapingHTML(text); }

// This order relies on escaping leaving the format's placeholders intact.
std::string EmailUtil::_emailClosing() {
    const std::string root = AppSettings::contentHostRoot();
    // The format is escaped before it is filled, so that only the two links are markup.
    return NSString::stringWithFormat(escapeHTML(NSLocalizedString("EmailClosingFormat")), closingLink(root + "/"),
                                      closingLink(root + "/app/"));
}

// The tags opened here are closed much further down, so rows must be added in matching order: an
// outer cell holds the 560-wide card and, after it, the footer table.
std::string EmailUtil::emailBodyForMovie(const Movie& movie) {
    const std::string title = escapeHTML(movie.title());
    const std::string poster = webAddress(movie.posters() ? movie.posters()->getPosterForSize(PosterSizePoster) : nullptr);
    // Filled with the raw title and escaped afterwards. Using the escaped title here would escape
    // an ampersand twice.
    const std::string heading = escapeHTML(NSString::stringWithFormat(NSLocalizedString("EmailTitleFormat"), movie.title()));
    const std::string message = movie.emailMessage().value_or("");
    const std::string face = kHeadingFace;

    std::string body;
    body += "<table width=\"100%\" bgcolor=\"#ffffff\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">"
            "<tr><td style=\"padding:30px;\">\n";
    body += "<table width=\"560\" bgcolor=\"#f3f3f3\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n";
    body += "<tr><td colspan=\"2\"><img src=\"" + contentHostAddress(kTopBanner) +
            "\" width=\"560\" height=\"49\" alt=\"\" border=\"0\" style=\"display:block;\"></td></tr>\n";
    // The columns are 233 and 325 wide, which with a 1-pixel border on each outer side makes 233 +
    // 325 + 2 = 560, the width of the card and its banners. A missing poster leaves the image's
    // address empty but keeps the column.
    body += "<tr>\n<td width=\"233\" align=\"center\" style=\"border-left:1px solid #d4d4d4;\"><img src=\"" + poster +
            "\" width=\"134\" height=\"193\" alt=\"" + title + "\" border=\"0\"></td>\n";
    body += "<td width=\"325\" align=\"left\" valign=\"bottom\" style=\"border-right:1px solid #d4d4d4;\">\n";
    body += "<table width=\"325\" cellpadding=\"0\" cellspacing=\"10\">\n";
    body += "<tr><td><font size=\"4\" face=\"" + face + "\" color=\"#454545\"><b>" + heading + "</b></font></td></tr>\n";
    body += "<tr><td><font size=\"2\" face=\"" + face + "\" color=\"#454545\">" + message + "</font></td></tr>\n";
    // Without a web link the button is still drawn, with an empty target; the text form drops its
    // line instead.
    body += "<tr><td><a href=\"" + webAddress(movie.shareLink()) + "\" target=\"_blank\"><img src=\"" +
            contentHostAddress(kButton) + "\" width=\"98\" height=\"20\" alt=\"" +
            escapeHTML(NSLocalizedString("EmailWatchNowAltTag")) + "\" border=\"0\"></a></td></tr>\n";
    body += "<tr><td><font size=\"2\" face=\"" + face + "\" color=\"#333333\">" + _emailClosing() +
            "</font></td></tr>\n";
    body += "</table>\n</td>\n</tr>\n";
    body += "<tr><td colspan=\"2\"><img src=\"" + contentHostAddress(kBottomBanner) +
            "\" width=\"560\" height=\"29\" alt=\"\" border=\"0\" style=\"display:block;\"></td></tr>\n";
    body += "</table>\n";
    // The card is closed by now, so the footer sits below it as a table of its own inside the same
    // outer cell.
    body += "<table width=\"520\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\"><tr>"
            "<td style=\"padding-top:22px;\"><font size=\"1\" face=\"";
    body += std::string(kFooterFace) + "\" color=\"#999999\">" + escapeHTML(NSLocalizedString("EmailCopyright")) + "<br>\n";
    body += "<a href=\"" + escapeHTML(AppSettings::legalPageURL()) + "\" target=\"_blank\" style=\"" + kFooterLinkStyle +
            "\">" + escapeHTML(NSLocalizedString("EmailCopyright2")) + "</a> / ";
    body += "<a href=\"" + escapeHTML(AppSettings::privacyPageURL()) + "\" target=\"_blank\" style=\"" +
            kFooterLinkStyle + "\">" + escapeHTML(NSLocalizedString("EmailPrivacy")) + "</a>";
    body += "</font></td></tr></table>\n";
    body += "</td></tr></table>\n";

    // The body is passed as an argument and not as the format, so the percent sign in its 100%
    // width is not read as a placeholder.
    if (isYelmoOrLater()) return NSString::stringWithFormat("<html>%@</html>", body);
    return body;
}

// The message is an HTML fragment, so it is read into plain text first. If it is absent, empty or
// cannot be read, its paragraph is left out along with its blank line.
std::string EmailUtil::emailTextForMovie(const Movie& movie) {
    std::string message;
    if (const auto fragment = movie.emailMessage(); fragment && !fragment->empty())
        if (const auto read = NSAttributedStringFromHTML(*fragment)) message = read->string();
    const std::string root = AppSettings::contentHostRoot();

    std::string text = NSString::stringWithFormat(NSLocalizedString("EmailTitleFormat"), movie.title()) + "\n\n";
    if (!message.empty()) text += message + "\n\n";
    if (const std::string page = webLink(movie.shareLink()); !page.empty())
        text += textLink(NSLocalizedString("EmailWatchNowAltTag"), page) + "\n\n";
    // The same format as in the HTML closing, filled with bare addresses, since plain text needs
    // neither links nor escaping.
    text += NSString::stringWithFormat(NSLocalizedString("EmailClosingFormat"), root + "/", root + "/app/") + "\n\n";
    text += NSLocalizedString("EmailCopyright") + "\n";
    // An empty page address leaves only the words, without a trailing colon.
    text += textLink(NSLocalizedString("EmailCopyright2"), AppSettings::legalPageURL()) + "\n";
    text += textLink(NSLocalizedString("EmailPrivacy"), AppSettings::privacyPageURL()) + "\n";
    return text;
}
