#include "os/process/line_splitter.h"

#include <algorithm>

#include "common/text.h"

namespace zefra::os {
namespace {

// Where to cut a full line so that no UTF-8 sequence is split: before a lead byte whose
// sequence is not complete in `text`, else at its end.
std::size_t utf8_safe_cut(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t i = size;
  while (i > 0 && size - i < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return size;
  const auto lead = static_cast<unsigned char>(text[i - 1]);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  const std::size_t start = i - 1;
  if (length > 1 && start + length > size && start > 0) return start;
  return size;
}

}  // namespace

LineSplitter::LineSplitter(LineSplitOptions options) : options_(options) {
  options_.max_piece = std::max<std::size_t>(options_.max_piece, 4);
}

void LineSplitter::emit(const LineSink& sink, bool redrawn) {
  if (sink) sink(LinePiece{line_, false, redrawn});
  line_.clear();
}

void LineSplitter::emit_cut(const LineSink& sink) {
  const std::size_t cut = utf8_safe_cut(line_);
  if (sink) sink(LinePiece{std::string_view(line_).substr(0, cut), true});
  line_.erase(0, cut);
}

void LineSplitter::append(std::string_view body, const LineSink& sink) {
  while (!body.empty()) {
    if (line_.size() >= options_.max_piece) emit_cut(sink);
    const std::size_t room = options_.max_piece - line_.size();
    const std::size_t take = std::min(room, body.size());
    line_.append(body.substr(0, take));
    body.remove_prefix(take);
  }
}

void LineSplitter::feed(std::string_view bytes, const LineSink& sink) {
  const std::string_view ends = options_.lone_cr_ends ? std::string_view("\r\n") : "\n";
  while (!bytes.empty()) {
    if (cr_pending_) {
      // The byte after the carriage return decides: a line feed makes it a CR LF (a line
      // that stays), anything else a line the writer draws over.
      cr_pending_ = false;
      const bool crlf = bytes.front() == '\n';
      if (crlf) bytes.remove_prefix(1);
      emit(sink, !crlf);
      continue;
    }
    const std::size_t end = bytes.find_first_of(ends);
    append(bytes.substr(0, end), sink);
    if (end == std::string_view::npos) return;
    const char c = bytes[end];
    bytes.remove_prefix(end + 1);
    if (c == '\r') {
      cr_pending_ = true;
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    emit(sink);
  }
}

void LineSplitter::finish(const LineSink& sink) {
  // Nothing follows a carriage return at the end: nothing draws over that piece.
  if (cr_pending_ || !line_.empty()) emit(sink);
  cr_pending_ = false;
}

std::string log_line_text(const LinePiece& piece) {
  const std::string text = to_utf8_lossy(piece.text);
  std::string shown(trim_unicode(text));
  if (!shown.empty() && piece.cut) shown += " \xe2\x80\xa6";
  return shown;
}

}  // namespace zefra::os
