// Company search and logos against the dev stack's logo service, and the company picker and logo
// views under the offscreen platform.
#include "brandfetch.h"
#include "components/home/profile_avatar.h"
#include "components/ui/company_logo.h"
#include "components/ui/company_picker.h"
#include "components/ui/premium_text_box.h"
#include "fonts_icons.h"
#include "theme.h"

#include "dev_stack.h"
#include "modules/logo.h"
#include "test_loop.h"

#include <build_config.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// A braced list converts to QJsonArray, so even a single object in braces gives an array of one
// element, the shape the search reply needs.
QByteArray json(const QJsonArray& items) { return QJsonDocument(items).toJson(QJsonDocument::Compact); }

// One dev stack serves the whole suite, while SetUp wipes what a test can leave behind.
// CompanyPickerView inherits the static set-up and tear-down, so gtest runs both again for that
// suite, with a fresh stack in the same pointer.
class Company : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stack = new devstack::DevStack();
    ASSERT_TRUE(stack->start());
    const auto env = stack->environment();
    // The code under test runs in this process, so the stack's settings go into the process's own
    // environment before any test body starts.
    for (auto it = env.begin(); it != env.end(); ++it) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    registerAppFonts();
  }
  static void TearDownTestSuite() {
    delete stack;
    stack = nullptr;
  }
  void SetUp() override {
    // Tests compare the logged queries exactly, so canned replies and the log must both start
    // empty. Lookups are remembered for the run: without the cache reset, a key resolved in an
    // earlier test would send no query here.
    logo()->clearReplies();
    logo()->clearLog();
    resetCompanyLogoCacheForTesting();
    // Undoes the 300 ms deadline that AnyFailureGivesAnEmptyList sets. Zero does not mean that
    // time is up at once: searches in the other tests still get their answers with it.
    setCompanySearchDeadlineForTesting(0);
    AppColors::setActive(AppPalette::light());
  }
  static devstack::LogoModule* logo() { return stack->module<devstack::LogoModule>(); }
  // An address on the stack itself, which the client accepts as the service's own. A name
  // registered with setIcon, such as "big", is reached the same way.
  static QString icon(const QString& domain) { return stack->baseUrl() + "/logo-icons/" + domain + ".png"; }

  static inline devstack::DevStack* stack = nullptr;
};

// Of the eight entries four survive, in reply order. The non-object and the entries with a blank
// or absent domain are skipped. The second "acme.com" loses to the first, but "ACME.com" stays
// because domains are compared with case. A blank or null name falls back to the domain, and a
// blank or null icon becomes nullopt.
TEST_F(Company, SearchSendsTheQueryAsOneSegmentAndKeepsEachDomainOnce) {
  // The reply is keyed by the decoded, trimmed query. Each of these characters has a meaning in a
  // URL: left unescaped, "/" would split the segment, "?" would start the query string and "#" the
  // fragment.
  logo()->setReply(
      "a/b c?#%",
      {200, json({
                "not an object",
                QJsonObject{{"domain", " acme.com "}, {"name", " Acme "}, {"icon", " https://cdn.test/acme.png "}},
                QJsonObject{{"domain", "acme.com"}, {"name", "Acme again"}},
                QJsonObject{{"domain", "   "}, {"name", "Blank domain"}},
                QJsonObject{{"name", "No domain"}},
                QJsonObject{{"domain", "globex.com"}, {"name", "  "}, {"icon", ""}},
                QJsonObject{{"domain", "ACME.com"}, {"name", "Upper"}},
                QJsonObject{{"domain", "initech.com"}, {"name", QJsonValue()}, {"icon", QJsonValue()}},
            })});
  const QList<CompanySuggestion> found = runTask(searchCompanies("  a/b c?#%  "));
  EXPECT_EQ(found, (QList<CompanySuggestion>{{"Acme", "acme.com", QStringLiteral("https://cdn.test/acme.png")},
                                             {"globex.com", "globex.com", std::nullopt},
                                             {"Upper", "ACME.com", std::nullopt},
                                             {"initech.com", "initech.com", std::nullopt}}));
  EXPECT_EQ(logo()->queries(), QStringList{"a/b c?#%"});
  EXPECT_EQ(logo()->clientIds(), QStringList{QString::fromUtf8(build_config::kLogoClientId)});

  // Blanks send nothing; nor do "." and "..", which would climb out of the search path.
  logo()->clearLog();
  // The padded " . " shows that trimming comes before the check for dot segments.
  for (const char* q : {" \t\n ", "..", " . "}) EXPECT_TRUE(runTask(searchCompanies(q)).isEmpty()) << q;
  EXPECT_TRUE(logo()->queries().isEmpty());
  runTask(searchCompanies("..."));
  EXPECT_EQ(logo()->queries(), QStringList{"..."}) << "three dots are a plain segment";
}

TEST_F(Company, AnyFailureGivesAnEmptyList) {
  // Well under the 1200 ms that the "late reply" case is held back, so that case runs into the
  // deadline.
  setCompanySearchDeadlineForTesting(300);
  // A valid body, reused for the 429, 500 and late cases, so that only the status or the delay can
  // be what empties the list.
  const QByteArray good = json({QJsonObject{{"domain", "acme.com"}, {"name", "Acme"}}});
  const struct {
    const char* query;
    devstack::LogoModule::Reply reply;
  } cases[] = {
      {"rate limited", {429, good}},
      {"server error", {500, good}},
      {"late reply", {200, good, 1200}},
      {"numeric name", {200, json({QJsonObject{{"domain", "acme.com"}, {"name", 42}}})}},
      {"numeric domain", {200, json({QJsonObject{{"domain", 7}}})}},
      {"object icon", {200, json({QJsonObject{{"domain", "acme.com"}, {"icon", QJsonObject{}}}})}},
      {"not json", {200, "<html>"}},
      {"an object body", {200, R"({"domain":"acme.com"})"}},
  };
  // The numeric and object fields differ from the nulls of the search test: null counts as absent
  // and falls back, whereas a value of the wrong type is a failure.
  for (const auto& c : cases) {
    logo()->setReply(c.query, c.reply);
    EXPECT_TRUE(runTask(searchCompanies(c.query)).isEmpty()) << c.query;
  }
  // Shows that each case did reach the service, so an empty list comes from the reply and not from
  // a search that was never sent.
  EXPECT_EQ(logo()->queries().size(), int(std::size(cases)));
  EXPECT_FALSE(runTask(searchCompanies("Stripe")).isEmpty()) << "the catalogue answers the rest";
}

TEST_F(Company, LogoLookupsAreSharedPerKeyAndNeverRepeated) {
  // The 200 ms delay keeps the first lookup open while the second caller joins it. The exact match
  // is placed second and spelled "Acme.com", so taking the first entry or comparing with case
  // would both give the wrong icon.
  logo()->setReply("acme.com",
                   {200,
                    json({QJsonObject{{"domain", "acmerobotics.io"}, {"icon", "https://cdn.test/robotics.png"}},
                          QJsonObject{{"domain", "Acme.com"}, {"icon", "https://cdn.test/acme.png"}}}),
                    200});
  std::optional<QString> first, second;
  bool firstDone = false, secondDone = false;
  // The key is taken by value so that the coroutine frame owns it across the suspension. Nothing
  // is captured, since captures would live in the lambda object and not in the frame. The results
  // go out through pointers to the test's locals, which is why the test waits for both flags.
  auto a = [](QString key, std::optional<QString>* out, bool* done) -> QCoro::Task<void> {
    auto resolving = resolveCompanyLogo(key);
    *out = co_await std::move(resolving);
    *done = true;
  };
  // Both start while the one lookup is still running.
  auto t1 = a(" ACME.com ", &first, &firstDone);
  auto t2 = a("acme.com", &second, &secondDone);
  ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
  EXPECT_EQ(first, QStringLiteral("https://cdn.test/acme.png")) << "the exact domain wins over the first";
  EXPECT_EQ(second, first);
  // Both spellings reduce to one trimmed, lower-case key, which is also the query that is sent.
  EXPECT_EQ(logo()->queries(), QStringList{"acme.com"});

  // A key that matches no domain takes the first suggestion's icon.
  logo()->setReply("initech",
                   {200, json({QJsonObject{{"domain", "initech.io"}, {"icon", "https://cdn.test/io.png"}},
                               QJsonObject{{"domain", "initech.com"}, {"icon", "https://cdn.test/com.png"}}})});
  // Neither "initech.io" nor "initech.com" equals the key "initech", so list order decides, and
  // the .com entry gets no preference.
  EXPECT_EQ(runTask(resolveCompanyLogo("Initech")), QStringLiteral("https://cdn.test/io.png"));

  // A failed lookup stays without logo for the run, even once the service would answer.
  logo()->setReply("hooli.xyz", {429, {}});
  EXPECT_EQ(runTask(resolveCompanyLogo("hooli.xyz")), std::nullopt);
  logo()->clearReplies();
  // The 429 is gone by now, so only the remembered failure can give nullopt. The other case and
  // the trailing blank also show that failures are stored under the normalised key.
  EXPECT_EQ(runTask(resolveCompanyLogo("Hooli.xyz ")), std::nullopt);
  EXPECT_EQ(logo()->queries().count("hooli.xyz"), 1);

  EXPECT_EQ(runTask(resolveCompanyLogo("   ")), std::nullopt);
  // The three are "acme.com", "initech" and "hooli.xyz"; the blank key sent nothing.
  EXPECT_EQ(logo()->queries().size(), 3);
}

TEST_F(Company, LogoShowsOnlyImagesFromHttpsOrTheServiceItself) {
  const struct {
    QString url;
    bool fetchable;
  } addresses[] = {
      {"https://cdn.test/acme.png", true},
      {icon("acme.com"), true},
      {"http://cdn.test/acme.png", false},
      {"http://127.0.0.1:1/acme.png", false},
      {"file:///etc/hostname", false},
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"javascript:alert(1)", false},
      {"https:///no-host.png", false},
      {"", false},
  };
  // Plain http passes only for the service's own address: another port on the loopback host is
  // refused. An https address still needs a host.
  for (const auto& a : addresses) EXPECT_EQ(isFetchableLogoUrl(a.url), a.fetchable) << a.url.toStdString();

  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* fromIcon = new CompanyLogo({.domain = "acme.com", .size = 40, .iconUrl = icon("acme.com")});
  // Has no icon address, so it must first find one through a search for its domain; the others
  // with an address skip that step.
  auto* fromDomain = new CompanyLogo({.domain = " Stripe.com", .size = 40});
  auto* broken = new CompanyLogo({.domain = "acme.com", .size = 40, .iconUrl = icon("broken")});
  auto* refused =
      new CompanyLogo({.domain = "acme.com", .size = 40, .iconUrl = QStringLiteral("http://cdn.test/acme.png")});
  auto* none = new CompanyLogo({.size = 40});
  for (QWidget* w : {(QWidget*)fromIcon, (QWidget*)fromDomain, (QWidget*)broken, (QWidget*)refused, (QWidget*)none})
    layout->addWidget(w);
  host.show();
  ASSERT_TRUE(waitUntil([&] { return fromIcon->showsImage() && fromDomain->showsImage(); }));
  // That an image never appears cannot be waited for, so this leaves time for the broken one to
  // arrive and fail before the checks.
  spin(200);
  EXPECT_FALSE(broken->showsImage()) << "an image that fails keeps the placeholder";
  EXPECT_FALSE(refused->showsImage());
  EXPECT_FALSE(none->showsImage());
  EXPECT_EQ(logo()->iconRequests(), 3) << "acme, stripe and broken; the refused address is never asked";
  // Only the logo without an icon address searched. The broken and the refused one both have a
  // domain too, yet neither falls back to a lookup by it.
  EXPECT_EQ(logo()->queries(), QStringList{"stripe.com"});
  EXPECT_EQ(fromIcon->sizeHint(), QSize(40, 40));
  host.grab().save(QDir(testing_support::artifactsDir()).filePath("services_company_logos.png"));
}

// The quality of 50 costs detail only in JPEG; PNG stays lossless, so the noise picture keeps its
// size.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 50);
  return bytes;
}

// The longest pause of the UI loop while `task` runs, and its result.
template <typename T>
std::pair<qint64, T> longestPauseDuring(QCoro::Task<T> task) {
  // Measures blocking by the gaps between timer ticks. While the loop turns freely, a tick comes
  // about every 2 ms; if something holds the UI thread for 300 ms, the next tick comes that much
  // late and `longest` becomes about 300. This relies on runTask turning the event loop of this
  // thread.
  QElapsedTimer since;
  since.start();
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(2);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // restart() returns the time since the last tick and starts the next gap in one step, so no
    // time falls between two measurements.
    longest = std::max(longest, since.restart());
  });
  tick.start();
  T result = runTask(std::move(task));
  return {longest, std::move(result)};
}

TEST_F(Company, PicturesFromOutsideAreCappedAndDecodedOnAWorkerAtTheSizeTheyAreShown) {
  // A real picture of more than 2 MiB: noise does not compress.
  QImage noise(900, 900, QImage::Format_ARGB32);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = random->generate();
  }
  const QByteArray big = encoded(noise, "PNG");
  // Guards the premise: 900 x 900 pixels of 4 random bytes are 3,240,000 bytes, against a cap of
  // 2,097,152. Were the file smaller, the refusal below would prove nothing.
  ASSERT_GT(big.size(), 2 * 1024 * 1024);
  logo()->setIcon("big", big);
  // The avatar fetch then accepts the same bytes, so the logo is refused for its size and not
  // because the picture is unreadable.
  EXPECT_FALSE(runTask(fetchCompanyLogoImage(icon("big"))));
  EXPECT_TRUE(runTask(fetchAvatarPhoto(QUrl(icon("big")))).isNull()) << "an account photo has no cap";

  // A large picture in few bytes: decoding it in full on the UI thread stops the loop meanwhile.
  QImage wide(5000, 5000, QImage::Format_RGB32);  // within the default allocation limit of a full decode
  // One flat colour compresses to very little, so the file passes the byte cap although a full
  // decode must produce 25 million pixels.
  wide.fill(QColor(40, 90, 160));
  const QByteArray jpeg = encoded(wide, "JPEG");
  // Frees about 95 MiB of pixels before the timed decode.
  wide = QImage();
  QElapsedTimer clock;
  clock.start();
  // The yardstick is taken on this machine, so the limits below scale with its speed: if a full
  // decode takes 200 ms, the loop may pause for less than 100.
  ASSERT_FALSE(QImage::fromData(jpeg).isNull());
  const qint64 fullDecode = clock.elapsed();
  logo()->setIcon("wide", jpeg);

  const auto [logoPause, logoImage] = longestPauseDuring(fetchCompanyLogoImage(icon("wide")));
  ASSERT_TRUE(logoImage);
  EXPECT_LE(std::max(logoImage->width(), logoImage->height()), 256);
  EXPECT_LT(logoPause, fullDecode / 2) << "a full decode takes " << fullDecode << " ms here";

  const auto [photoPause, photo] = longestPauseDuring(fetchAvatarPhoto(QUrl(icon("wide"))));
  ASSERT_FALSE(photo.isNull());
  EXPECT_LE(std::max(photo.width(), photo.height()), 256);
  EXPECT_LT(photoPause, fullDecode / 2) << "a full decode takes " << fullDecode << " ms here";
}

// The picker in a window of its own, with a second field to move the focus to.
class CompanyPickerView : public Company {
 protected:
  void SetUp() override {
    // gtest calls only the override, so the base reset has to be invoked here, before the picker
    // exists.
    Company::SetUp();
    host.resize(460, 380);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(24, 24, 24, 24);
    // Records each reported name and domain pair, so `changes.back()` is what the parent was told
    // last.
    picker = new CompanyPicker({.onChanged = [this](std::optional<QString> n, std::optional<QString> d) {
      changes.push_back({n, d});
    }});
    layout->addWidget(picker);
    // Keeps the picker at the top and leaves bare window below it, room for the panel and for a
    // press outside.
    layout->addStretch(1);
    host.show();
    // A field gets keyboard focus only in an active window, so activation and exposure come before
    // setFocus.
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    editor()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor()->hasFocus(); }));
  }
  QLineEdit* editor() const { return picker->editor(); }
  // Gives an empty list both when there is no dropdown and when the dropdown has no rows, so tests
  // can poll it at any time.
  QStringList rowNames() const {
    QStringList out;
    if (picker->dropdown())
      for (QWidget* r : picker->dropdown()->rows()) out << r->accessibleName();
    return out;
  }
  using Change = std::pair<std::optional<QString>, std::optional<QString>>;

  // Owns the picker through its layout, so `picker` is a plain pointer that is not deleted by
  // hand.
  QWidget host;
  CompanyPicker* picker = nullptr;
  std::vector<Change> changes;
};

TEST_F(CompanyPickerView, TypingSearchesOnceAfterThePauseAndAChoiceFillsTheField) {
  // Five keys in quick succession, each restarting the pause, so only the full "strip" is
  // searched.
  QTest::keyClicks(editor(), "strip");
  EXPECT_EQ(changes.back(), Change("strip", std::nullopt));
  spin(150);
  EXPECT_TRUE(logo()->queries().isEmpty()) << "no search before 250 ms without a key";
  ASSERT_TRUE(waitUntil([&] { return !rowNames().isEmpty(); }));
  EXPECT_EQ(logo()->queries(), QStringList{"strip"});
  EXPECT_EQ(rowNames(), QStringList{"Stripe"});

  QWidget* row = picker->dropdown()->rows().first();
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  EXPECT_EQ(editor()->text(), "Stripe");
  EXPECT_EQ(editor()->cursorPosition(), 6);
  EXPECT_EQ(changes.back(), Change("Stripe", "stripe.com"));
  EXPECT_EQ(picker->selectedDomain(), "stripe.com");
  EXPECT_EQ(picker->selectedIcon(), icon("stripe.com"));
  ASSERT_NE(picker->fieldLogo(), nullptr);
  EXPECT_FALSE(picker->dropdownOpen());
  EXPECT_FALSE(editor()->hasFocus());
  // Longer than the 250 ms pause, so a search set off by filling in "Stripe" would have shown up
  // by now.
  spin(350);
  EXPECT_EQ(logo()->queries().size(), 1) << "a choice is not an edit";

  // Typing again drops the domain and its logo.
  editor()->setFocus();
  // The cursor was left after the sixth character, so the key appends and gives "Stripes".
  QTest::keyClick(editor(), Qt::Key_S);
  EXPECT_EQ(changes.back(), Change("Stripes", std::nullopt));
  EXPECT_EQ(picker->selectedDomain(), std::nullopt);
  EXPECT_EQ(picker->fieldLogo(), nullptr);

  // Clearing: none and none, no search, nothing open.
  spin(20);
  editor()->selectAll();
  QTest::keyClick(editor(), Qt::Key_Backspace);
  EXPECT_EQ(changes.back(), Change(std::nullopt, std::nullopt));
  EXPECT_FALSE(picker->dropdownOpen());
  spin(400);
  EXPECT_EQ(logo()->queries().size(), 1);
}

TEST_F(CompanyPickerView, OnlyTheNewestSearchIsShownAndAnEmptyOneCloses) {
  // Held for 900 ms so that the older answer arrives after the newer one, which goes out about 250
  // ms later and is answered at once.
  logo()->setReply("ac", {200, json({QJsonObject{{"domain", "acme.com"}, {"name", "Acme"}}}), 900});
  logo()->setReply("acm", {200, json({QJsonObject{{"domain", "acmerobotics.io"}, {"name", "Acme Robotics"}}})});
  QTest::keyClicks(editor(), "ac");
  // The first search must be on its way before the next key; otherwise the pause would merge both
  // into a single search for "acm".
  ASSERT_TRUE(waitUntil([&] { return logo()->queries() == QStringList{"ac"}; }));
  ASSERT_TRUE(picker->dropdownOpen());
  EXPECT_EQ(picker->dropdown()->message(), QStringLiteral("Searching\u2026"));
  QTest::keyClicks(editor(), "m");
  ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{"Acme Robotics"}; }));
  spin(1000);  // the first answer arrives now, and is dropped
  EXPECT_EQ(rowNames(), QStringList{"Acme Robotics"});
  EXPECT_EQ(picker->suggestions().size(), 1);

  // A search without results, with the focus in the field, closes the panel; the name stays.
  QTest::keyClicks(editor(), "zzz");
  // Both conditions are needed: the log shows that the search was sent, and `searching()` turning
  // false that its answer was handled. Before sending, the old row would still be there.
  ASSERT_TRUE(waitUntil([&] { return logo()->queries().contains("acmzzz") && !picker->searching(); }));
  EXPECT_FALSE(picker->dropdownOpen());
  EXPECT_TRUE(editor()->hasFocus());
  EXPECT_EQ(changes.back(), Change("acmzzz", std::nullopt));
}

TEST_F(CompanyPickerView, APressOutsideClosesAndNewSettingsFromTheParentApply) {
  QTest::keyClicks(editor(), "acme");
  ASSERT_TRUE(waitUntil([&] { return rowNames().size() == 2; }));
  // The panel's logos come in; this is the picture of the picker.
  ASSERT_TRUE(waitUntil([&] {
    // Polls until each logo in each row has its image, so the saved picture has no placeholders.
    for (QWidget* r : picker->dropdown()->rows())
      for (CompanyLogo* l : r->findChildren<CompanyLogo*>())
        if (!l->showsImage()) return false;
    return true;
  }));
  spin(200);  // hover fades settle
  host.grab().save(QDir(testing_support::artifactsDir()).filePath("services_company_picker.png"));

  const QRect card = picker->dropdown()->cardRect();
  EXPECT_EQ(card.width(), picker->field()->width());
  // Both points are mapped to the window, because the panel and the field have separate coordinate
  // systems. The card's top must lie exactly kPanelGap below the field's bottom edge.
  EXPECT_EQ(picker->dropdown()->mapTo(&host, card.topLeft()).y(),
            picker->field()->mapTo(&host, QPoint(0, picker->field()->height())).y() + CompanyPicker::kPanelGap);
  // The window is 380 high with a margin of 24, so y = 360 lies below the content, which ends at
  // 356, and the press lands on the bare window.
  QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(430, 360));
  EXPECT_FALSE(picker->dropdownOpen());
  EXPECT_FALSE(editor()->hasFocus());
  EXPECT_EQ(editor()->text(), "acme") << "a typed name is kept";

  // The settings name a domain but no icon, so `selectedIcon()` is empty and the field's logo has
  // to find its image through the domain.
  picker->rebuild({.initialName = "Globex", .initialDomain = "globex.com", .onChanged = {}});
  EXPECT_EQ(editor()->text(), "Globex");
  EXPECT_EQ(picker->selectedDomain(), "globex.com");
  EXPECT_EQ(picker->selectedIcon(), std::nullopt);
  ASSERT_NE(picker->fieldLogo(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return picker->fieldLogo()->showsImage(); }));
  picker->rebuild({.initialName = "Globex", .initialDomain = "globex.com", .onChanged = {}});
  EXPECT_EQ(editor()->text(), "Globex") << "the same settings change nothing";
}

}  // namespace
