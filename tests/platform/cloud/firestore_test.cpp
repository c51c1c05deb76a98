/*
 * Runs the Firestore client against the dev stack's document store in the same process, from
 * single values up to watches and token refresh. The fixture first creates an account and gives
 * its Auth to the client, because the store lets a user reach only the tree below their own Users
 * document. Calls go through runTask(), which turns the loop until the task ends and rethrows its
 * error, or through failure(), which demands that error. Where a test needs a foreign writer or an
 * independent look at the stored data, it uses fsModule directly and so goes around the client and
 * its access checks.
 */
#include "cloud_fixture.h"

#include <QElapsedTimer>

using namespace cloud_test;
using cloud::DocumentSnapshot;
namespace FieldValue = cloud::FieldValue;
using cloud::FirestoreException;
using cloud::QuerySnapshot;
using cloud::Timestamp;
using testing_support::waitUntil;

namespace {

// Adds a signed-in owner and a database client to the cloud fixture. `db` is handed a plain
// pointer to the base class's `auth`; as a member of the derived class it is destroyed before that
// object.
class FirestoreTest : public CloudFixture {
 protected:
  void SetUp() override {
    // Must come first: it starts the stack and creates the `app` and `auth` that the next lines
    // use.
    CloudFixture::SetUp();
    // Creating the account also signs it in, so requests made through `db` carry its credentials
    // from here on.
    uid = runTask(auth->createUserWithEmailAndPassword("owner@example.com", "secret1")).uid;
    db = std::make_unique<cloud::Firestore>(*app, auth.get());
  }
  // Root of the tree this account may use; the other collections in these tests hang below it,
  // since paths elsewhere are refused.
  cloud::DocumentRef userDoc() const { return db->collection("Users").doc(uid); }
  cloud::CollectionRef sessions() const { return userDoc().collection("Sessions"); }

  QString uid;
  std::unique_ptr<cloud::Firestore> db;
};

TEST_F(FirestoreTest, EveryValueTypeSurvivesARoundTrip) {
  // The values sit where a conversion could lose something. 9007199254740993 is 2^53 + 1, which a
  // double would round to ...992; the bytes contain a zero and a non-ASCII value; empty strings,
  // lists and maps must not turn into null or vanish.
  const QVariantMap data{
      {"text", QString::fromUtf8("naïve – ✓")},
      {"empty", QString()},
      {"count", QVariant::fromValue<qint64>(9007199254740993LL)},  // not exact as a double
      {"negative", QVariant::fromValue<qint64>(-42)},
      {"ratio", 0.1},
      {"flag", true},
      {"nothing", QVariant::fromValue(nullptr)},
      {"at", QVariant::fromValue(Timestamp{1700000000, 123456789})},
      {"bytes", QByteArray("\x00\xff\x10", 3)},
      {"list", QVariantList{1, "two", QVariantList{3.5}}},
      {"map", QVariantMap{{"inner", QVariantMap{{"deep", false}}}, {"n", 7}}},
      {"emptyList", QVariantList{}},
      {"emptyMap", QVariantMap{}},
  };
  runTask(db->set(userDoc(), data));
  const DocumentSnapshot snap = runTask(db->get(userDoc()));
  ASSERT_TRUE(snap.exists);
  EXPECT_EQ(snap.data.value("text").toString(), QString::fromUtf8("naïve – ✓"));
  // The type is checked because toString() of a missing field would be an empty string as well.
  EXPECT_EQ(snap.data.value("empty").typeId(), QMetaType::QString);
  EXPECT_EQ(snap.data.value("count").toLongLong(), 9007199254740993LL);
  EXPECT_EQ(snap.data.value("negative").toLongLong(), -42);
  EXPECT_EQ(snap.data.value("ratio").typeId(), QMetaType::Double);
  EXPECT_DOUBLE_EQ(snap.data.value("ratio").toDouble(), 0.1);
  EXPECT_EQ(snap.data.value("flag"), QVariant(true));
  EXPECT_EQ(snap.data.value("nothing").typeId(), QMetaType::Nullptr);
  // All nine fractional digits must come back, which a detour through milliseconds would cut to
  // 123.
  EXPECT_EQ(snap.data.value("at").value<Timestamp>(), (Timestamp{1700000000, 123456789}));
  EXPECT_EQ(snap.data.value("bytes").toByteArray(), QByteArray("\x00\xff\x10", 3));
  EXPECT_EQ(snap.data.value("list").toList().at(1).toString(), "two");
  EXPECT_DOUBLE_EQ(snap.data.value("list").toList().at(2).toList().at(0).toDouble(), 3.5);
  // get() follows a dotted path into nested maps, while data.value() looks up a single top-level
  // key.
  EXPECT_EQ(snap.get("map.inner.deep"), QVariant(false));
  EXPECT_EQ(snap.get("map.n").toLongLong(), 7);
  EXPECT_TRUE(snap.data.value("emptyList").toList().isEmpty());
  EXPECT_EQ(snap.data.value("emptyMap").typeId(), QMetaType::QVariantMap);
  // Catches a field that was lost or added. The empty-list check above, for one, would also pass
  // if the field were missing.
  EXPECT_EQ(snap.data.size(), data.size());
  // A QDateTime is written as a time stamp with its milliseconds.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  runTask(db->set(userDoc(), {{"when", when}}));
  EXPECT_EQ(runTask(db->get(userDoc())).data.value("when").value<Timestamp>().toDateTime(), when);
}

TEST_F(FirestoreTest, MergeKeepsUnnamedFieldsAndPlainSetReplaces) {
  const auto ref = sessions().doc("s1");
  runTask(db->set(ref, {{"title", "First"}, {"startTime", 1}, {"meta", QVariantMap{{"a", 1}, {"b", 2}}}}));
  // Only `title` and `meta.b` are named, so `startTime` and `meta.a` must stay. Replacing `meta`
  // as a whole would lose `a`.
  runTask(db->set(ref, {{"title", "Renamed"}, {"meta", QVariantMap{{"b", 3}}}}, {.merge = true}));
  DocumentSnapshot snap = runTask(db->get(ref));
  EXPECT_EQ(snap.data.value("title").toString(), "Renamed");
  EXPECT_EQ(snap.data.value("startTime").toLongLong(), 1);
  EXPECT_EQ(snap.get("meta.a").toLongLong(), 1) << "a merge reaches into maps";
  EXPECT_EQ(snap.get("meta.b").toLongLong(), 3);

  runTask(db->set(ref, {{"title", "Only"}}));
  snap = runTask(db->get(ref));
  // Without merge the document becomes exactly what was sent: `startTime` and `meta` are gone.
  EXPECT_EQ(snap.data.keys(), QStringList{"title"});
}

TEST_F(FirestoreTest, UpdateChangesNamedFieldsAndFailsOnAMissingDocument) {
  const auto ref = sessions().doc("s2");
  runTask(db->set(ref, {{"title", "T"}, {"state", "planned"}, {"meta", QVariantMap{{"a", 1}, {"b", 2}}}}));
  // In an update a dotted key addresses a field inside a map, so `meta` goes from {a: 1, b: 2} to
  // {a: 1, b: 5} instead of gaining a field called "meta.b".
  runTask(db->update(ref, {{"state", "launched"}, {"meta.b", 5}}));
  const DocumentSnapshot snap = runTask(db->get(ref));
  EXPECT_EQ(snap.data.value("title").toString(), "T");
  EXPECT_EQ(snap.data.value("state").toString(), "launched");
  EXPECT_EQ(snap.get("meta.a").toLongLong(), 1);
  EXPECT_EQ(snap.get("meta.b").toLongLong(), 5);

  const auto missing = sessions().doc("never-written");
  EXPECT_EQ(failure<FirestoreException>(db->update(missing, {{"title", "x"}})).code(), "not-found");
  // This update holds only a server-side value and no plain field, and it must still require that
  // the document exists.
  EXPECT_EQ(failure<FirestoreException>(db->update(missing, {{"at", FieldValue::serverTimestamp()}})).code(),
            "not-found");
  EXPECT_FALSE(runTask(db->get(missing)).exists) << "a failed update must not create the document";

  runTask(db->remove(ref));
  EXPECT_FALSE(runTask(db->get(ref)).exists);
}

TEST_F(FirestoreTest, QueriesFilterAndOrder) {
  const auto scheduled = userDoc().collection("Scheduled");
  struct Row {
    const char* id;
    const char* state;
    int hour;
  } rows[] = {{"a", "planned", 10}, {"b", "planned", 9}, {"c", "expired", 8}, {"d", "planned", 11}};
  // Sorted by hour the rows are c (8), b (9), a (10), d (11). The expected lists below follow from
  // that order.
  cloud::WriteBatch batch;
  for (const Row& r : rows)
    batch.set(scheduled.doc(r.id),
              {{"state", r.state}, {"startTime", QVariant::fromValue(Timestamp{1700000000 + r.hour * 3600, 0})}});
  batch.set(scheduled.doc("e"), {{"state", "planned"}});  // no start time: left out when ordering by it
  runTask(db->commit(batch));

  const auto ids = [](const QuerySnapshot& s) {
    QStringList out;
    for (const auto& d : s.docs) out << d.id();
    return out;
  };
  // orderBy() and limit() leave `planned` itself unchanged, so it can serve as the base of several
  // queries.
  const auto planned = scheduled.where("state", cloud::FilterOp::Equal, "planned");
  EXPECT_EQ(ids(runTask(db->get(planned.orderBy("startTime")))), (QStringList{"b", "a", "d"}));
  EXPECT_EQ(ids(runTask(db->get(planned.orderBy("startTime", cloud::Direction::Descending).limit(2)))),
            (QStringList{"d", "a"}));
  // Without an ordering the results come by id, and "e" is back because no start time is needed.
  EXPECT_EQ(ids(runTask(db->get(planned))), (QStringList{"a", "b", "d", "e"}));
  // The limit is hour 10 exactly, so "a" is left out by the strict comparison. State is not
  // filtered here, which is why the expired "c" appears.
  EXPECT_EQ(ids(runTask(db->get(scheduled
                                    .where("startTime", cloud::FilterOp::LessThan,
                                           QVariant::fromValue(Timestamp{1700000000 + 10 * 3600, 0}))
                                    .orderBy("startTime")))),
            (QStringList{"c", "b"}));
  EXPECT_TRUE(runTask(db->get(scheduled.where("state", cloud::FilterOp::Equal, "cancelled"))).docs.isEmpty());
}

TEST_F(FirestoreTest, ServerTimestampAndArrayUnion) {
  const auto call = userDoc().collection("companion").doc("install1").collection("calls").doc("c1");
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  runTask(db->set(call, {{"answerIce", QVariantList{"x"}}, {"updatedAt", FieldValue::serverTimestamp()}}));
  // The union adds only what is absent: ["x"] with {"x", "y"} gives ["x", "y"], and the merge
  // below, with {"z", "y"}, appends just "z".
  runTask(db->update(call, {{"answerIce", FieldValue::arrayUnion({"x", "y"})}}));
  runTask(db->set(
      call,
      {{"answerIce", FieldValue::arrayUnion({"z", "y"})}, {"meta", QVariantMap{{"at", FieldValue::serverTimestamp()}}}},
      {.merge = true}));
  const DocumentSnapshot snap = runTask(db->get(call));
  EXPECT_EQ(snap.data.value("answerIce").toStringList(), (QStringList{"x", "y", "z"}));
  // Microseconds become milliseconds to match the clock readings, and the comparisons allow one
  // second of slack on either side.
  const qint64 at = snap.data.value("updatedAt").value<Timestamp>().toMicros() / 1000;
  EXPECT_GE(at, before - 1000);
  EXPECT_LE(at, QDateTime::currentMSecsSinceEpoch() + 1000);
  // A server time stamp must also be filled in when it sits inside a map of a merged write.
  EXPECT_EQ(snap.get("meta.at").typeId(), qMetaTypeId<Timestamp>());
  // A union onto a field that holds no array makes it one.
  runTask(db->update(call, {{"updatedAt", FieldValue::arrayUnion({1})}}));
  // `updatedAt` held a time stamp before; the union drops it and leaves only its own element.
  EXPECT_EQ(runTask(db->get(call)).data.value("updatedAt").toList(), QVariantList{1});
}

TEST_F(FirestoreTest, IdsCannotReachAnotherPath) {
  runTask(db->set(sessions().doc("victim"), {{"title", "keep"}}));
  // An id is one segment: a "/" is refused before anything is sent.
  for (const QString& bad : {QString("victim/../x"), QString("a/b"), QString(".."), QString(""), QString("__x__")}) {
    SCOPED_TRACE(bad.toStdString());
    // The exception comes from doc() itself, so no task is created or run.
    EXPECT_THROW(sessions().doc(bad), FirestoreException);
  }
  // Characters that mean something in a URL are part of the id, not of the address.
  const QStringList odd{"x?updateMask.fieldPaths=title", "a#b", "100%25", "sp ace", "colon:runQuery", "ü"};
  // All of them are written before any is read back. If two ids ended at one address, the later
  // title would have replaced the earlier one and the check below would see it.
  for (const QString& id : odd) runTask(db->set(sessions().doc(id), {{"title", id}}));
  for (const QString& id : odd) {
    SCOPED_TRACE(id.toStdString());
    const DocumentSnapshot snap = runTask(db->get(sessions().doc(id)));
    EXPECT_TRUE(snap.exists);
    EXPECT_EQ(snap.data.value("title").toString(), id);
    // Asks the store by the raw id, because a client that garbled ids the same way for writing and
    // reading would pass its own round trip.
    EXPECT_TRUE(fsModule->documentFields({"Users", uid, "Sessions", id}).has_value());
  }
  EXPECT_EQ(fsModule->documentFields({"Users", uid, "Sessions", "victim"})
                ->value("title")
                .toObject()
                .value("stringValue")
                .toString(),
            "keep");
  // The odd ids plus "victim" make seven documents; any more would mean that a write landed at an
  // unintended path.
  EXPECT_EQ(fsModule->documentPaths().size(), odd.size() + 1);
  QStringList listed;
  // A listing returns full document names, so ids must also be recovered correctly in that
  // direction.
  for (const auto& d : runTask(db->get(cloud::Query(sessions()))).docs) listed << d.id();
  for (const QString& id : odd) EXPECT_TRUE(listed.contains(id)) << id.toStdString();
}

TEST_F(FirestoreTest, AUserReachesOnlyTheirOwnTree) {
  const QString other = authModule->createAccount("other@example.com", "secret1", true);
  // Written straight into the store, where the access checks do not apply, and in the wire form
  // that wraps each value in its type.
  fsModule->putDocument({"Users", other, "Sessions", "s"},
                        QJsonObject{{"title", QJsonObject{{"stringValue", "theirs"}}}});
  const auto theirs = db->collection("Users").doc(other).collection("Sessions").doc("s");
  EXPECT_EQ(failure<FirestoreException>(db->get(theirs)).code(), "permission-denied");
  EXPECT_EQ(failure<FirestoreException>(db->set(theirs, {{"title", "mine now"}})).code(), "permission-denied");
  EXPECT_EQ(
      failure<FirestoreException>(db->get(cloud::Query(db->collection("Users").doc(other).collection("Sessions"))))
          .code(),
      "permission-denied");
  // Listing all users is refused even though the caller's own document would belong to that
  // collection.
  EXPECT_EQ(failure<FirestoreException>(db->get(cloud::Query(db->collection("Users")))).code(), "permission-denied");
  // A batch that touches another user's document is refused whole.
  cloud::WriteBatch batch;
  // The first write would be allowed on its own. That it is missing afterwards shows that the
  // batch is applied as a whole or not at all.
  batch.set(sessions().doc("mine"), {{"title", "x"}}).set(theirs, {{"title", "y"}});
  EXPECT_EQ(failure<FirestoreException>(db->commit(batch)).code(), "permission-denied");
  EXPECT_FALSE(runTask(db->get(sessions().doc("mine"))).exists);
  EXPECT_EQ(fsModule->documentFields({"Users", other, "Sessions", "s"})
                ->value("title")
                .toObject()
                .value("stringValue")
                .toString(),
            "theirs");

  // Signed out, nothing is readable.
  runTask(auth->signOut());
  // Even the user's own document is refused now: the client holds the same Auth, so the sign-out
  // affects its very next request.
  EXPECT_EQ(failure<FirestoreException>(db->get(userDoc())).code(), "permission-denied");
}

TEST_F(FirestoreTest, SnapshotStreamsSeeOwnWritesAtOnceAndForeignWritesAtTheNextPoll) {
  // An interval no test outlasts: only the poll each own write starts can show it.
  db->setPollIntervalMs(600000);
  std::vector<QuerySnapshot> seen;
  std::vector<DocumentSnapshot> docSeen;
  auto sub = db->watch(sessions().orderBy("n")).listen([&](QuerySnapshot s) { seen.push_back(std::move(s)); });
  auto docSub = db->watch(sessions().doc("s1")).listen([&](DocumentSnapshot s) { docSeen.push_back(std::move(s)); });
  // The first poll delivers a snapshot even when there is nothing to show: an empty list and a
  // document that does not exist.
  ASSERT_TRUE(waitUntil([&] { return !seen.empty() && !docSeen.empty(); }, 10000)) << "no first snapshot";
  EXPECT_TRUE(seen[0].docs.isEmpty());
  EXPECT_FALSE(docSeen[0].exists);

  // Our own write is seen without waiting for the interval.
  runTask(db->set(sessions().doc("s1"), {{"n", 1}}));
  // One write has to wake both watches, the query over the collection and the one on the document.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2 && docSeen.size() == 2; }, 10000));
  // An assertion and not an expectation, because the next line reads changes[0].
  ASSERT_EQ(seen[1].changes.size(), 1);
  EXPECT_EQ(seen[1].changes[0].type, cloud::DocumentChange::Type::Added);
  EXPECT_TRUE(docSeen[1].exists);

  // A write by someone else (the backend) shows at a poll of the interval.
  db->setPollIntervalMs(400);
  // With n = 0 this document sorts before "s1" and becomes docs[0]. The watch on "s1" has nothing
  // to report, so `docSeen` stays at two.
  fsModule->putDocument({"Users", uid, "Sessions", "s0"}, QJsonObject{{"n", QJsonObject{{"integerValue", "0"}}}});
  // Also shows that a shorter interval takes hold for watches already running; under the old one
  // the next poll would be ten minutes away.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }, 10000));
  EXPECT_EQ(seen[2].docs.size(), 2);
  EXPECT_EQ(seen[2].docs[0].id(), "s0");

  // Polls that find nothing new deliver nothing: two more rounds of both watches.
  const int polled = fsModule->requestCount();
  // Two watches times two rounds make four requests.
  ASSERT_TRUE(waitUntil([&] { return fsModule->requestCount() >= polled + 4; }, 10000));
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(docSeen.size(), 2u);

  // Both watches notice this removal: the query reports a Removed change, and the document watch a
  // snapshot that no longer exists.
  fsModule->removeDocument({"Users", uid, "Sessions", "s1"});
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 4 && docSeen.size() == 3; }, 10000));
  ASSERT_EQ(seen[3].changes.size(), 1);
  EXPECT_EQ(seen[3].changes[0].type, cloud::DocumentChange::Type::Removed);
  EXPECT_FALSE(docSeen[2].exists);

  // Cancelling stops the polling, while a watch started afterwards polls three times.
  sub.cancel();
  docSub.cancel();
  auto probe = db->watch(sessions().doc("probe")).listen([](DocumentSnapshot) {});
  ASSERT_TRUE(waitUntil([&] { return fsModule->requestCount("probe") >= 1; }, 10000));
  // The baseline is taken once the probe has been polled, not right at the cancel. Subtracting the
  // probe's own requests leaves those of the cancelled watches.
  const int requests = fsModule->requestCount() - fsModule->requestCount("probe");
  ASSERT_TRUE(waitUntil([&] { return fsModule->requestCount("probe") >= 3; }, 10000));
  // Three probe polls are the yardstick for time passed; a watch still running on the same
  // interval would have raised this number.
  EXPECT_EQ(fsModule->requestCount() - fsModule->requestCount("probe"), requests);
}

TEST_F(FirestoreTest, AFailedPollIsToldAndTriedAgainWithGrowingWaitsAndTheStreamGoesOn) {
  // The wait starts at 1000 ms and doubles with each failure in a row: the fifth gives 16000. The
  // sixth would give 32000 and is capped at 30000. The fortieth shows that the cap also holds
  // where plain doubling would overflow an int.
  EXPECT_EQ((std::vector<int>{cloud::Firestore::retryWaitMs(1), cloud::Firestore::retryWaitMs(2),
                              cloud::Firestore::retryWaitMs(3), cloud::Firestore::retryWaitMs(5),
                              cloud::Firestore::retryWaitMs(6), cloud::Firestore::retryWaitMs(40)}),
            (std::vector<int>{1000, 2000, 4000, 16000, 30000, 30000}));

  db->setPollIntervalMs(200);
  const QString path = "Users/" + uid + "/Sessions";
  // Only queries on this path fail, and only three times, so the fourth poll is the first good
  // one.
  fsModule->failNextQueries(3, path);
  std::vector<qint64> failedAt;
  std::vector<QuerySnapshot> seen;
  bool ended = false;
  QElapsedTimer clock;
  clock.start();
  cloud::Firestore::WatchOptions options;
  options.onPollFailed = [&](std::exception_ptr e) {
    failedAt.push_back(clock.elapsed());
    try {
      std::rethrow_exception(e);
    } catch (const FirestoreException& fe) {
      EXPECT_EQ(fe.code(), "internal");
    }
  };
  // An error and a regular end both set `ended`, since neither may happen because of failed polls.
  auto sub = db->watch(cloud::Query(sessions()), options)
                 .listen([&](QuerySnapshot s) { seen.push_back(std::move(s)); }, [&](std::exception_ptr) { ended = true; },
                         [&] { ended = true; });
  ASSERT_TRUE(waitUntil([&] { return failedAt.size() == 2; }, 10000));
  // Someone else writes while the watch waits: its next good poll shows it.
  fsModule->putDocument({"Users", uid, "Sessions", "s0"}, QJsonObject{{"n", QJsonObject{{"integerValue", "0"}}}});
  // The third failure comes about 3 s after the first, and the good poll some 4 s later, so the
  // limit has to be well above 7 s.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }, 20000));
  ASSERT_EQ(failedAt.size(), 3u);
  // The nominal waits are 1000 and 2000 ms; 100 ms are allowed for timer inaccuracy. Polling on
  // the 200 ms interval would fail both checks.
  EXPECT_GE(failedAt[1] - failedAt[0], 900);
  EXPECT_GE(failedAt[2] - failedAt[1], 1900);
  EXPECT_FALSE(ended);
  EXPECT_EQ(seen[0].docs.size(), 1);

  // Back on the interval once a poll succeeded: a foreign write shows within a few polls.
  fsModule->putDocument({"Users", uid, "Sessions", "s1"}, QJsonObject{{"n", QJsonObject{{"integerValue", "1"}}}});
  // Less than the 4 s wait that followed the third failure, so this passes only if the success has
  // reset the delay.
  ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 3000));

  // A refused watch keeps trying (and telling) without ending, and ends nothing else; a write of
  // ours polls it at once instead of after its wait.
  const QString other = authModule->createAccount("other@example.com", "secret1", true);
  int refusals = 0;
  cloud::Firestore::WatchOptions told;
  told.onPollFailed = [&](std::exception_ptr e) {
    ++refusals;
    try {
      std::rethrow_exception(e);
    } catch (const FirestoreException& fe) {
      EXPECT_EQ(fe.code(), "permission-denied");
    }
  };
  bool badEnded = false;
  auto bad = db->watch(db->collection("Users").doc(other), told)
                 .listen([](DocumentSnapshot) {}, [&](std::exception_ptr) { badEnded = true; }, [&] { badEnded = true; });
  // Three refusals take about 3 s, from waits of 1 s and 2 s after the first.
  ASSERT_TRUE(waitUntil([&] { return refusals == 3; }, 10000));
  // The wait is 4 s now.
  runTask(db->set(sessions().doc("s2"), {{"n", 2}}));
  // The limit of 2.5 s is shorter than the pending 4 s wait, so the fourth refusal must come from
  // the write. That write concerns a different document, yet it wakes this watch too, and the
  // session watch gains its third snapshot.
  ASSERT_TRUE(waitUntil([&] { return refusals == 4 && seen.size() == 3; }, 2500));
  EXPECT_FALSE(badEnded);
  EXPECT_FALSE(ended);
}

}  // namespace

namespace {

// A database that refuses the first credential it sees as expired: the client must refresh the
// ID token once and repeat the request with the new one.
TEST_F(FirestoreTest, AnIdTokenRefusedAsExpiredIsRefreshedOnceAndTheRequestRepeated) {
  devstack::HttpServer fake;
  QList<QByteArray> bearers;
  // Records the credential of each request and refuses just the first, so the list shows both how
  // often the client asked and with which token.
  fake.route("GET", "/*", [&](const devstack::HttpRequest& r) {
    bearers << r.bearer();
    if (bearers.size() == 1)
      return devstack::HttpResponse::json(
          QJsonObject{{"error", QJsonObject{{"code", 401}, {"status", "UNAUTHENTICATED"}, {"message", "expired"}}}},
          401);
    return devstack::HttpResponse::json(
        QJsonObject{{"name", "projects/p/databases/(default)/documents/Users/" + uid},
                    {"createTime", "2024-01-01T00:00:00Z"},
                    {"updateTime", "2024-01-01T00:00:00Z"},
                    {"fields", QJsonObject{{"ok", QJsonObject{{"booleanValue", true}}}}}});
  });
  ASSERT_TRUE(fake.listen());
  cloud::CloudOptions o = options;
  // Only the database address changes. `auth` still talks to the dev stack, which can therefore
  // issue the new token.
  o.firestoreUrl = fake.baseUrl();
  cloud::CloudApp other(o);
  cloud::Firestore viaFake(other, auth.get());
  const DocumentSnapshot snap = runTask(viaFake.get(viaFake.collection("Users").doc(uid)));
  EXPECT_EQ(snap.data.value("ok"), QVariant(true));
  // Exactly two requests, the refused one and its repeat; the caller sees only the good result.
  ASSERT_EQ(bearers.size(), 2);
  EXPECT_NE(bearers[0], bearers[1]);
  // The repeated request must carry a token the account service really issued, not merely a
  // different string.
  EXPECT_TRUE(authModule->verifyIdToken(bearers[1]));

  // A database that keeps refusing gets exactly one retry, and the caller its error.
  bearers.clear();
  // set() sends a PATCH, which the GET route above does not serve. This handler refuses whatever
  // token it gets.
  fake.route("PATCH", "/*", [&](const devstack::HttpRequest& r) {
    bearers << r.bearer();
    return devstack::HttpResponse::json(
        QJsonObject{{"error", QJsonObject{{"code", 401}, {"status", "UNAUTHENTICATED"}, {"message", "no"}}}}, 401);
  });
  EXPECT_EQ(failure<FirestoreException>(viaFake.set(viaFake.collection("Users").doc(uid), {{"a", 1}})).code(),
            "unauthenticated");
  // The second refusal ends the attempt. Without that limit the client would refresh and repeat
  // for as long as the database refuses.
  EXPECT_EQ(bearers.size(), 2);
}

}  // namespace
