// Immutable list and byte values of the native-core records. Copies share one list; two values
// are equal only when they are the same list (a record decoded twice never compares equal).
#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace native {

template <typename T>
class List {
 public:
  List() : d_(std::make_shared<const std::vector<T>>()) {}
  List(std::vector<T> items) : d_(std::make_shared<const std::vector<T>>(std::move(items))) {}  // NOLINT
  List(std::initializer_list<T> items) : d_(std::make_shared<const std::vector<T>>(items)) {}

  std::size_t size() const { return d_->size(); }
  bool empty() const { return d_->empty(); }
  const T& operator[](std::size_t i) const { return (*d_)[i]; }
  const T& at(std::size_t i) const { return d_->at(i); }
  auto begin() const { return d_->begin(); }
  auto end() const { return d_->end(); }
  const std::vector<T>& items() const { return *d_; }

  friend bool operator==(const List& a, const List& b) { return a.d_ == b.d_; }
  std::size_t identityHash() const { return std::hash<const void*>()(d_.get()); }

 private:
  std::shared_ptr<const std::vector<T>> d_;
};

class Bytes {
 public:
  Bytes() : d_(std::make_shared<const QByteArray>()) {}
  Bytes(QByteArray data) : d_(std::make_shared<const QByteArray>(std::move(data))) {}  // NOLINT

  const QByteArray& data() const { return *d_; }
  qsizetype size() const { return d_->size(); }
  bool isEmpty() const { return d_->isEmpty(); }

  friend bool operator==(const Bytes& a, const Bytes& b) { return a.d_ == b.d_; }
  std::size_t identityHash() const { return std::hash<const void*>()(d_.get()); }

 private:
  std::shared_ptr<const QByteArray> d_;
};

}  // namespace native
