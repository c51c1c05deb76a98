/*
 * Builds the archive in two buffers that grow side by side. Each add appends a local header, name
 * and body to out_ and the matching record to directory_; finish puts the directory behind the
 * entries and closes with the end record. A directory record holds the offset of its local header,
 * so out_ must stay at the front. Size and count limits are tested before either buffer changes,
 * so an entry refused by them leaves the earlier ones intact.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace {

// Each record starts with "PK" and two numbers naming its kind, read as one little-endian word.
constexpr quint32 signature(quint8 a, quint8 b) {
  // For example, signature(3, 4) gives 0x04034B50, which put32 writes as the bytes 50 4B 03 04.
  return quint32('P') | quint32('K') << 8 | quint32(a) << 16 | quint32(b) << 24;
}
constexpr quint32 kLocalHeader = signature(3, 4), kCentralHeader = signature(1, 2), kEndOfDirectory = signature(5, 6);
constexpr quint16 kVersionNeeded = 20;             // 2.0: deflate
constexpr quint16 kVersionMadeBy = (3 << 8) | 20;  // Unix, so unzip applies the mode bits
constexpr quint16 kUtf8Names = 1 << 11;
constexpr quint32 kMaxSize = std::numeric_limits<quint32>::max();

void put16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
  put16(b, quint16(v & 0xffff));
  put16(b, quint16(v >> 16));
}

// A raw deflate stream (no zlib or gzip framing), as zip entries carry it.
QByteArray deflated(const QByteArray& data) {
  z_stream zs{};
  // The negative window size leaves out the zlib header and checksum; the zip headers carry a CRC
  // instead.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ZipError("zip: could not start the compressor");
  QByteArray out;
  // Room for the worst case lets a single deflate call with Z_FINISH take all the input.
  out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const qsizetype written = qsizetype(zs.total_out);
  // Runs before the result is tested, so the compressor's memory is freed on failure too.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw ZipError("zip: compression did not finish");
  out.resize(written);
  return out;
}

}  // namespace

ZipWriter::ZipWriter(QDateTime modified) {
  const QDateTime local = modified.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // The year is kept in seven bits counted from 1980, hence the limit 2107; 15 March 2024 packs as
  // 44, 3 and 15 into 0x586F.
  const int year = std::clamp(d.year(), 1980, 2107);
  dosDate_ = quint16(((year - 1980) << 9) | (d.month() << 5) | d.day());
  dosTime_ = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

void ZipWriter::add(const QByteArray& name, const QByteArray& data, Method method) {
  if (entries_ == std::numeric_limits<quint16>::max()) throw ZipError("zip: too many entries");
  if (name.size() > std::numeric_limits<quint16>::max()) throw ZipError("zip: name too long");
  if (quint64(data.size()) > kMaxSize) throw ZipError("zip: entry too large");
  // Taken over the data before compression, since a reader checks what it has unpacked.
  const quint32 crc = quint32(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                                      z_size_t(data.size())));
  QByteArray packed;
  if (method == Method::deflate) packed = deflated(data);
  const QByteArray& body = method == Method::deflate ? packed : data;
  const quint64 offset = quint64(out_.size());
  // 30 is the local header without its name: 4 bytes of signature and 26 of common fields.
  if (offset + 30 + quint64(name.size()) + quint64(body.size()) > kMaxSize) throw ZipError("zip: archive too large");
  const quint16 code = method == Method::deflate ? 8 : 0;

  // The fields the local header and the central directory share, from the version needed on.
  QByteArray common;
  put16(common, kVersionNeeded);
  put16(common, kUtf8Names);
  put16(common, code);
  put16(common, dosTime_);
  put16(common, dosDate_);
  put32(common, crc);
  put32(common, quint32(body.size()));
  put32(common, quint32(data.size()));
  put16(common, quint16(name.size()));
  put16(common, 0);  // extra field

  put32(out_, kLocalHeader);
  out_.append(common).append(name).append(body);

  put32(directory_, kCentralHeader);
  put16(directory_, kVersionMadeBy);
  directory_.append(common);
  put16(directory_, 0);  // comment
  put16(directory_, 0);  // disk
  put16(directory_, 0);  // internal attributes
  // The upper half holds the Unix mode: octal 0100644 is 0x81A4, so the field is 0x81A40000.
  put32(directory_, quint32(S_IFREG | 0644) << 16);
  put32(directory_, quint32(offset));
  directory_.append(name);
  ++entries_;
}

QByteArray ZipWriter::finish() {
  const quint64 directoryAt = quint64(out_.size());
  // 22 is the end record: its 4-byte signature and the 18 bytes written after it.
  if (directoryAt + quint64(directory_.size()) + 22 > kMaxSize) throw ZipError("zip: archive too large");
  QByteArray out = std::move(out_);
  out.append(directory_);
  put32(out, kEndOfDirectory);
  put16(out, 0);  // this disk
  put16(out, 0);  // the directory's disk
  put16(out, entries_);
  put16(out, entries_);
  put32(out, quint32(directory_.size()));
  put32(out, quint32(directoryAt));
  put16(out, 0);  // comment
  // A moved-from array has no promised content; clearing it makes the next archive start at offset
  // 0.
  out_.clear();
  directory_.clear();
  entries_ = 0;
  return out;
}
