/*
 * Checks how the cloud layer turns timestamps and field values into the service's text and JSON
 * forms and back. The timestamp tests work on whole seconds since the epoch plus a nanosecond
 * part, first from a table of accepted and refused texts, then by round trips through text and
 * microseconds. The value test covers types the encoder refuses and the one number that JSON
 * cannot write.
 */
#include "cloud/errors.h"
#include "cloud/value.h"

#include <gtest/gtest.h>

#include <QSize>

#include <cmath>

using cloud::Timestamp;

TEST(CloudTimestamp, ParsesTheTextsTheServiceSends) {
  struct Case {
    const char* text;
    std::optional<Timestamp> want;
  } cases[] = {
      {"1970-01-01T00:00:00Z", Timestamp{0, 0}},
      {"2023-11-14T22:13:20.123456789Z", Timestamp{1700000000, 123456789}},
      {"2023-11-14T22:13:20.5Z", Timestamp{1700000000, 500000000}},
      {"2023-11-15T00:13:20.000001+02:00", Timestamp{1700000000, 1000}},
      {"2023-11-14T20:13:20-02:00", Timestamp{1700000000 + 0, 0}},
      {"2024-02-29T12:00:00Z", Timestamp{1709208000, 0}},
      {"1969-12-31T23:59:59Z", Timestamp{-1, 0}},
      {"2023-11-14 22:13:20Z", std::nullopt},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-11-14T22:13:20.1234567890Z", std::nullopt},
      {"2023-13-14T22:13:20Z", std::nullopt},
      {"2023-11-14T22:13:20Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = Timestamp::parse(QString::fromLatin1(c.text));
    EXPECT_EQ(got.has_value(), c.want.has_value());
    // Both sides are dereferenced only when both hold a value; a mismatch has already been
    // recorded by the check above, so the loop goes on to the next text.
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  // Fourteen hours after the epoch, both ways, since "-02:00" means two hours behind UTC.
  EXPECT_EQ(Timestamp::parse("1970-01-01T12:00:00-02:00")->seconds, 14 * 3600);
}

TEST(CloudTimestamp, WritesWhatItReadsAndConvertsMicroseconds) {
  for (const Timestamp t : {Timestamp{1700000000, 123456789}, Timestamp{0, 0}, Timestamp{-1, 999000000}}) {
    SCOPED_TRACE(t.toRfc3339().toStdString());
    EXPECT_EQ(Timestamp::parse(t.toRfc3339()), t);
  }
  // The nanosecond part never goes negative here: one microsecond before the epoch is second -1
  // plus 999999000 ns, which is -1000 ns in all.
  EXPECT_EQ(Timestamp::fromMicros(-1), (Timestamp{-1, 999999000}));
  EXPECT_EQ(Timestamp::fromMicros(1700000000123456).toMicros(), 1700000000123456);
}

TEST(CloudValue, TypesWithoutADocumentFormAreRefused) {
  EXPECT_THROW(cloud::encodeValue(QVariant::fromValue(QSize(1, 2))), cloud::FirestoreException);
  EXPECT_THROW(cloud::encodeValue(cloud::FieldValue::serverTimestamp()), cloud::FirestoreException)
      << "a transform is only meaningful at a field of a write";
  EXPECT_EQ(cloud::encodeValue(std::nan("")).value("doubleValue").toString(), "NaN");
  EXPECT_TRUE(std::isnan(cloud::decodeValue(QJsonObject{{"doubleValue", "NaN"}}).toDouble()));
}
