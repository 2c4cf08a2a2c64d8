// The formats WebKitGTK can play, asked of GStreamer's registry the way its media player
// finds elements: a demuxer for the format's usual container and a decoder for its stream.
// What is missing is named by the Debian package that ships the element.

#include <gst/gst.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/media_formats.h"

namespace zefra::window {
namespace {

struct Element {
  const char* caps;     // what it takes on its sink
  const char* package;  // where it comes from on Debian and Ubuntu
};

struct Need {
  const char* format;
  Element container;  // demuxer; caps null for an elementary stream
  Element decoder;
};

constexpr Element kMp4{"video/quicktime", "gstreamer1.0-plugins-good"};
constexpr Element kWebm{"video/x-matroska", "gstreamer1.0-plugins-good"};
constexpr Element kNoContainer{nullptr, nullptr};
constexpr const char* kLibav = "gstreamer1.0-libav";

const Need kNeeds[] = {
    {"H.264", kMp4, {"video/x-h264", kLibav}},
    {"HEVC", kMp4, {"video/x-h265", kLibav}},
    {"VP9", kWebm, {"video/x-vp9", "gstreamer1.0-plugins-good"}},
    {"AV1", kMp4, {"video/x-av1", "gstreamer1.0-plugins-bad"}},
    {"AAC", kMp4, {"audio/mpeg, mpegversion=(int)4", kLibav}},
    {"MP3", kNoContainer, {"audio/mpeg, mpegversion=(int)1, layer=(int)3", kLibav}},
    {"Opus", kWebm, {"audio/x-opus", "gstreamer1.0-plugins-base"}},
};

/// True when an element of `type` ranked for automatic use takes `caps` on its sink.
bool have_element(GstElementFactoryListType type, const char* caps_text) {
  GList* all = gst_element_factory_list_get_elements(type, GST_RANK_MARGINAL);
  GstCaps* caps = gst_caps_from_string(caps_text);
  GList* fit = caps ? gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE) : nullptr;
  const bool found = fit != nullptr;
  gst_plugin_feature_list_free(fit);
  if (caps) gst_caps_unref(caps);
  gst_plugin_feature_list_free(all);
  return found;
}

}  // namespace

std::vector<MediaFormatSupport> web_media_support() {
  std::vector<MediaFormatSupport> out;
  GError* error = nullptr;
  const bool ready = gst_init_check(nullptr, nullptr, &error);
  if (error) g_error_free(error);
  for (const Need& need : kNeeds) {
    MediaFormatSupport s{need.format, false, {}};
    std::vector<std::string> missing;
    const auto check = [&](GstElementFactoryListType type, const Element& e) {
      if (!e.caps || (ready && have_element(type, e.caps))) return;
      if (std::find(missing.begin(), missing.end(), e.package) == missing.end()) {
        missing.emplace_back(e.package);
      }
    };
    check(GST_ELEMENT_FACTORY_TYPE_DEMUXER, need.container);
    check(GST_ELEMENT_FACTORY_TYPE_DECODER, need.decoder);
    s.plays = missing.empty();
    for (const auto& p : missing) s.packages += (s.packages.empty() ? "" : " ") + p;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace zefra::window
