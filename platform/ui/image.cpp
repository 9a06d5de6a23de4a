/*
 * Wraps a Qt image held as 32-bit ARGB. It decodes file bytes in place through a memory buffer,
 * and it encodes into memory before an atomic file write. Decode and StatedSize each build a
 * BytesReader over the caller's bytes, which must stay alive while it is used. Decode can narrow
 * the toolkit's process-wide allocation limit for a single read.
 */
#include "platform/ui/image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/os/files.h"

namespace vd::ui {

// An image built here always reports an alpha channel, whatever the fill.
Image::Image(int width, int height, Argb fill)
    : image_(width, height, QImage::Format_ARGB32), has_alpha_(true) {
  image_.fill(fill);
}

Image::Image(const QImage& image)
    : image_(image.convertToFormat(QImage::Format_ARGB32)), has_alpha_(image.hasAlphaChannel()) {}

std::optional<Image> Image::Load(const std::string& path) {
  std::string bytes;
  if (!vd::os::ReadWholeFile(path, bytes)) return std::nullopt;
  return Decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

namespace {

// Reads an image file's bytes in place, the format taken from the content.
class BytesReader {
 public:
  // fromRawData does not copy, so the span's bytes must outlive this reader. data_ and buffer_ are
  // declared before reader_, so they are built first and freed last.
  explicit BytesReader(std::span<const uint8_t> bytes)
      : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()))),
        buffer_(&data_) {
    // When the buffer cannot open, the reader gets no device and reader() yields null.
    if (buffer_.open(QIODevice::ReadOnly)) reader_.setDevice(&buffer_);
    reader_.setDecideFormatFromContent(true);
  }
  QImageReader* reader() { return reader_.device() ? &reader_ : nullptr; }

 private:
  QByteArray data_;
  QBuffer buffer_;
  QImageReader reader_;
};

}  // namespace

std::optional<Image> Image::Decode(std::span<const uint8_t> bytes, int allocation_limit_mb) {
  BytesReader bytes_reader(bytes);
  QImageReader* reader = bytes_reader.reader();
  if (!reader) return std::nullopt;
  QImage decoded;
  if (allocation_limit_mb > 0) {
    // The toolkit keeps one limit for the whole program: held for this read only, and given
    // back, so that pictures read afterwards are not held to an icon's limit.
    static std::mutex limited;
    std::lock_guard lock(limited);
    // The mutex stops two limited reads from interleaving, which would let one restore the other's
    // limit in the middle of its read.
    const int previous = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(allocation_limit_mb);
    decoded = reader->read();
    QImageReader::setAllocationLimit(previous);
  } else {
    decoded = reader->read();
  }
  // A failed or refused decode gives a null QImage.
  if (decoded.isNull()) return std::nullopt;
  return Image(decoded);
}

std::optional<QSize> Image::StatedSize(std::span<const uint8_t> bytes) {
  BytesReader bytes_reader(bytes);
  QImageReader* reader = bytes_reader.reader();
  if (!reader) return std::nullopt;
  const QSize size = reader->size();
  // An unknown size comes back as QSize(), which is (-1, -1).
  if (size == QSize()) return std::nullopt;
  // A top-down bitmap states its height as a negative number.
  const auto magnitude = [](int v) { return v == INT_MIN ? INT_MAX : std::abs(v); };
  // INT_MIN has no positive int counterpart, so it maps to INT_MAX rather than overflowing abs.
  return QSize(magnitude(size.width()), magnitude(size.height()));
}

const uint32_t* Image::Row(int y) const {
  return reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
}

uint32_t* Image::Row(int y) { return reinterpret_cast<uint32_t*>(image_.scanLine(y)); }

bool Image::SavePng(const std::string& path) const { return Save(path, "png", -1); }

bool Image::SaveJpeg(const std::string& path, int quality) const {
  return Save(path, "jpeg", std::clamp(quality, 0, 100));
}

bool Image::Save(const std::string& path, const char* format, int quality) const {
  // Encoding goes into memory first, so a failed encode never touches the file at path.
  if (image_.isNull()) return false;
  QByteArray encoded;
  QBuffer buffer(&encoded);
  if (!buffer.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&buffer, format);
  // A negative quality, which SavePng passes, leaves the writer's default.
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(image_)) return false;
  return vd::os::SaveFileAtomically(
      path, std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())));
}

}  // namespace vd::ui
