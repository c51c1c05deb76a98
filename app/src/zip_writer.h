// A zip archive built in memory: entries in the order added, each stored or deflated, with UTF-8
// names and Unix mode 0644, as any unzip reads it. No Zip64: an archive past 4 GB or 65,535
// entries is refused.
//
//   ZipWriter zip;
//   zip.add("notes.txt", text, ZipWriter::Method::deflate);
//   QByteArray bytes = zip.finish();
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <stdexcept>

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipWriter {
 public:
  enum class Method { store, deflate };

  // Every entry carries `modified` as its time (local time, to the even second zip keeps).
  explicit ZipWriter(QDateTime modified = QDateTime::currentDateTime());

  // Throws ZipError when the archive would outgrow the format or the compressor fails.
  void add(const QByteArray& name, const QByteArray& data, Method method);
  // The archive with its central directory; the writer is empty afterwards.
  QByteArray finish();

 private:
  QByteArray out_;
  QByteArray directory_;
  quint16 entries_ = 0;
  quint16 dosTime_ = 0;
  quint16 dosDate_ = 0;
};
