// The purchase bridge over the store stand-in: the product table, handler order, price texts,
// purchases and their failures, deferred payments, restores, and transactions that survive a
// release of the store or the end of the program until a handler finishes them.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "NamedPipe.h"
#include "TestSupport.h"
#include "engine/file.h"
#include "engine/online/StoreManager.h"
#include "engine/plat_iphone/store/InAppStore.h"
#include "engine/plat_linux/MainThreadQueue.h"
#include "engine/plat_linux/storekit/StoreKit.h"

using testsupport::LogCapture;
using testsupport::ScopedStores;
using testsupport::TempDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// No "zelvan_donate": the store does not know it.
const char* const kProducts =
    "# fixture\n"
    "zelvan_pack_1        0.99    EUR ,\n"
    "zelvan_pack_2        1234.5  EUR ,\n"
    "zelvan_pack_3        4.99    USD .\n"
    "zelvan_pack_4        9.99    USD . consumable\n"
    "zelvan_ticket        0.99    USD .\n"
    "zelvan_ticket_5      2.99    USD .\n"
    "zelvan_double_coins  2.99    USD . once\n"
    "zelvan_noads         1.99    USD . once\n";

// One handler event as it was received; thread is the thread that called the handler, so a test
// can check that answers come on the test's own thread.
struct Purchase {
    int code;
    std::string text;
    StoreTransaction transaction;
    std::thread::id thread;
};

// Records every event; credits a delivered purchase and finishes it (its credit "saved") unless
// told not to.
class Handler : public IStoreHandler {
public:
    // order is an optional log shared by several handlers, and each price event appends this
    // handler's name to it, so a test can read the order in which the manager called them; with
    // nullptr nothing is logged.
    explicit Handler(std::string name_ = "h", std::vector<std::string>* order_ = nullptr)
        : name(std::move(name_)), order(order_) {}
    void onProductInfo(int32_t code, const std::string& price) override {
        prices.emplace_back(code, price);
        if (order)
            order->push_back(name);
    }
    // Every purchase event is recorded first, so failures and deliveries alike show up in
    // purchases, whatever happens after.
    void onPurchaseFinished(int32_t code, const std::string& text, const StoreTransaction& t) override {
        purchases.push_back(Purchase{code, text, t, std::this_thread::get_id()});
        // Only a delivery counts as a credit: a positive code, no message and a transaction id. A
        // failure such as "disabled" carries the requested code (512) but also a message, and a
        // cancel carries -1, so neither is credited.
        if (code > 0 && text.empty() && !t.id.empty()) {
            credited.push_back(code);
            // With finish off, the transaction stays open, as when the program ends before the
            // credit is saved.
            if (finish)
                StoreManager::instance().finishTransaction(t.id);
        }
        // The hook runs after the event is recorded and any finish is done, so a test can release
        // the store or remove handlers in the middle of a dispatch.
        if (onPurchase)
            onPurchase();
    }
    void onRestoreFinished(const std::string& text) override { restores.push_back(text); }

    std::string name;
    std::vector<std::string>* order;
    // Read when each delivery arrives, so a test may change it between purchases.
    bool finish = true;
    std::function<void()> onPurchase;
    std::vector<std::pair<int, std::string>> prices;
    std::vector<Purchase> purchases;
    // Codes of credited deliveries in arrival order; it is filled whether or not the transaction
    // is then finished.
    std::vector<int> credited;
    std::vector<std::string> restores;
};

// A fresh map each call; buildCodeMap also drops entries already in the map, as the product table
// test checks with a stale code 7.
std::map<int32_t, std::string> productMap() {
    std::map<int32_t, std::string> m;
    StoreProduct::buildCodeMap(m);
    return m;
}

class StoreTest : public ::testing::Test {
protected:
    // Queued main-thread tasks are cleared before the release so callbacks left by an earlier test
    // or loop round cannot reach this one. The product file is written before storekit is pointed
    // at it and restarted, so the restart reads this test's table. Adding a handler that is
    // already registered is ignored, so the loop tests can call SetUp again.
    void SetUp() override {
        platform::clearMainThreadTasks();
        StoreManager::instance().release();
        writeFile(docs.file("products.txt"), kProducts);
        storekit::setProductFile(docs.file("products.txt"));
        storekit::restart();
        StoreManager::instance().addHandler(&handler, 0);
    }
    // An empty product file path puts storekit back on its sample product file, as
    // SampleProductFileSellsEveryProduct relies on, and the restart makes the next test start from
    // that.
    void TearDown() override {
        StoreManager::instance().release();
        platform::clearMainThreadTasks();
        storekit::setProductFile("");
        storekit::restart();
    }
    // One turn of the run loop.
    void frame(int n = 1) {
        // Each turn runs the main-thread tasks queued so far; an answer queued while one turn runs
        // may need another, which is why some tests turn two or three times.
        for (int i = 0; i < n; ++i)
            platform::runMainThreadTasks();
    }
    // The store made and its prices answered, as after the load step.
    void startStore() {
        // Every code starts with the placeholder text until its price arrives; the one frame lets
        // the price answers and any delivery of open transactions arrive before startStore
        // returns.
        StoreManager::instance().setProducts("requesting...", productMap());
        frame();
    }
    // The payment queue's view, which can differ from the manager's own openTransactions set.
    std::vector<storekit::TransactionPtr> openTransactions() {
        return storekit::PaymentQueue::defaultQueue().transactions();
    }

    // Members are built in declaration order, so docs exists before stores takes its path, and
    // handler is destroyed first, taking itself out of the manager.
    TempDir docs;
    ScopedStores stores{testsupport::contentDir(), docs.path()};
    Handler handler;
};

// Not a fixture test: the table is fixed in code and needs no store.
TEST(StoreProductTable, CodesIdentifiersAndLookups) {
    std::map<int32_t, std::string> m;
    m[7] = "stale";
    StoreProduct::buildCodeMap(m);
    std::vector<int32_t> codes;
    for (const auto& e : m)
        codes.push_back(e.first);
    // Codes are steps of 256 in table order, with a gap after 1536, so 0x700 (1792) belongs to no
    // product.
    EXPECT_EQ((std::vector<int32_t>{256, 512, 768, 1024, 1280, 1536, 2560, 2816, 3072}), codes);
    EXPECT_EQ("zelvan_double_coins", m[2560]);

    ASSERT_NE(nullptr, StoreProduct::findById("zelvan_ticket"));
    EXPECT_EQ(1280, StoreProduct::findById("zelvan_ticket")->code);
    EXPECT_EQ(1536, StoreProduct::findById("zelvan_ticket_5")->code);
    // Lookups by id are exact: another case, a trailing space or an empty id all find nothing.
    EXPECT_EQ(nullptr, StoreProduct::findById("Zelvan_Ticket"));
    EXPECT_EQ(nullptr, StoreProduct::findById("zelvan_ticket "));
    EXPECT_EQ(nullptr, StoreProduct::findById(""));
    ASSERT_NE(nullptr, StoreProduct::findByCode(2816));
    EXPECT_STREQ("zelvan_noads", StoreProduct::findByCode(2816)->id);
    EXPECT_EQ(nullptr, StoreProduct::findByCode(-1));
    EXPECT_EQ(nullptr, StoreProduct::findByCode(0x700));
}

// Handlers are called in ascending priority, and equal priorities in the order they were added:
// the two priority-0 handlers come before the priority-5 handler.
TEST(StoreManagerHandlers, PriorityOrderAndRegistration) {
    StoreManager& m = StoreManager::instance();
    std::vector<std::string> order;
    Handler five("5", &order), zeroA("0a", &order), zeroB("0b", &order);
    m.addHandler(&five, 5);
    m.addHandler(&zeroA, 0);
    m.addHandler(&zeroB, 0);
    m.addHandler(&zeroA, 9);  // already there: stays where it is
    m.setProductPrice(256, "x");
    EXPECT_EQ((std::vector<std::string>{"0a", "0b", "5"}), order);

    m.removeHandler(&zeroA);
    m.removeHandler(&zeroA);  // absent: nothing
    order.clear();
    m.setProductPrice(256, "y");
    EXPECT_EQ((std::vector<std::string>{"0b", "5"}), order);
    {
        Handler gone("gone", &order);
        m.addHandler(&gone, 1);
    }  // its destructor takes it out
    order.clear();
    m.setProductPrice(256, "z");
    EXPECT_EQ((std::vector<std::string>{"0b", "5"}), order);
    // Not a fixture test, so the singleton is released here for the tests that follow.
    m.release();
}

// The restoring flag must be cleared even when no handler is registered to hear the answer.
TEST(StoreManagerHandlers, RestoreFinishedClearsTheFlagWithoutHandlers) {
    StoreManager& m = StoreManager::instance();
    m.setRestoring(true);
    m.notifyRestoreFinished("");
    EXPECT_FALSE(m.restoring());
}

// When a handler removes itself and a later handler during dispatch, the removed later one is
// skipped, the one after it is still called, and nobody is called twice.
TEST(StoreManagerHandlers, HandlerRemovingItselfAndAnotherDuringAnEvent) {
    StoreManager& m = StoreManager::instance();
    Handler a("a"), b("b"), c("c");
    a.onPurchase = [&] {
        m.removeHandler(&a);
        m.removeHandler(&b);
    };
    m.addHandler(&a, 0);
    m.addHandler(&b, 1);
    m.addHandler(&c, 2);
    m.notifyPurchaseFinished(-1, "failed");
    EXPECT_EQ(1u, a.purchases.size());
    EXPECT_EQ(0u, b.purchases.size());
    EXPECT_EQ(1u, c.purchases.size());
}

// Drawn from the cases below: trailing zeros and leading zeros go, "1999.9995" rounds up to
// "2,000" and "0.0004" to "0", so fewer than four fraction digits survive; the grouping separator
// goes every three digits. A leading point is accepted, but a trailing point, a second point, a
// sign, an empty text or a letter gives an empty text.
TEST(StoreNumberFormatter, DecimalStyleForTheLocale) {
    storekit::NumberFormatter f;
    struct Case {
        const char* number;
        char decimal, grouping;
        const char* text;
    } cases[] = {
        {"0.99", '.', ',', "0.99"},      {"0.99", ',', '.', "0,99"},   {"1.00", '.', ',', "1"},
        {"1234.5", ',', '.', "1.234,5"}, {"1234567", '.', ',', "1,234,567"}, {"007.10", '.', ',', "7.1"},
        {"1999.9995", '.', ',', "2,000"}, {"0.0004", '.', ',', "0"},   {".5", '.', ',', "0.5"},
        {"1.", '.', ',', ""},            {"1.2.3", '.', ',', ""},      {"-1", '.', ',', ""},
        {"", '.', ',', ""},              {"12a", '.', ',', ""},
    };
    for (const Case& c : cases) {
        f.locale.decimalSeparator = c.decimal;
        f.locale.groupingSeparator = c.grouping;
        EXPECT_EQ(c.text, f.stringFromNumber(c.number)) << c.number;
    }
}

// Before the first frame every listed code shows the placeholder text, a code outside the map
// shows an empty text, and no handler has heard a price.
TEST_F(StoreTest, PricesArriveAsTextWithCurrencyOnALaterFrame) {
    StoreManager& m = StoreManager::instance();
    m.setProducts("requesting...", productMap());
    EXPECT_EQ("requesting...", m.findProduct(256));
    EXPECT_EQ("requesting...", m.findProduct(3072));
    EXPECT_EQ("", m.findProduct(0x700));
    EXPECT_FALSE(m.pricesKnown());
    EXPECT_TRUE(handler.prices.empty());

    frame();
    EXPECT_TRUE(m.pricesKnown());
    EXPECT_EQ("0,99 EUR", m.findProduct(256));
    EXPECT_EQ("1.234,5 EUR", m.findProduct(512));
    EXPECT_EQ("4.99 USD", m.findProduct(768));
    EXPECT_EQ("1.99 USD", m.findProduct(2816));
    // The product file has no line for 3072, so its placeholder is never replaced.
    EXPECT_EQ("requesting...", m.findProduct(3072));  // the store does not know it
    // One price event per product line, the lowest code first and 2816, the highest one the file
    // lists, last.
    ASSERT_EQ(8u, handler.prices.size());
    EXPECT_EQ(std::make_pair(256, std::string("0,99 EUR")), handler.prices[0]);
    EXPECT_EQ(std::make_pair(2816, std::string("1.99 USD")), handler.prices[7]);

    // Known prices are not asked for again.
    queryStoreProducts(m);
    // Two frames leave room for an answer to any second query; none arrives because every price
    // the file lists is already known.
    frame(2);
    EXPECT_EQ(8u, handler.prices.size());
}

// The sample file prices every product in the table, each in USD.
TEST_F(StoreTest, SampleProductFileSellsEveryProduct) {
    storekit::setProductFile("");
    startStore();
    for (const auto& e : productMap())
        EXPECT_NE(std::string::npos, StoreManager::instance().findProduct(e.first).find(" USD")) << e.second;
}

// Only the first line is valid. The other six each log one error: a price with a comma, a
// lowercase currency, an unknown separator, an unknown flag, a line without fields, and a second
// line for an id. The repeated pack_1 line is rejected, so 256 keeps its EUR price, and only one
// price event is sent.
TEST_F(StoreTest, BadProductLinesAreSkippedWithAMessage) {
    writeFile(docs.file("products.txt"),
              "zelvan_pack_1 0.99 EUR ,\n"
              "zelvan_pack_2 1,99 EUR ,\n"      // price with a comma
              "zelvan_pack_3 4.99 usd .\n"      // currency
              "zelvan_pack_4 9.99 USD ;\n"      // separator
              "zelvan_ticket 0.99 USD . twice\n"
              "zelvan_ticket_5\n"
              "zelvan_pack_1 5.00 USD .\n");   // listed twice
    LogCapture log;
    startStore();
    EXPECT_EQ(6u, log.errors().size()) << log.all();
    EXPECT_EQ("0,99 EUR", StoreManager::instance().findProduct(256));
    EXPECT_EQ("requesting...", StoreManager::instance().findProduct(512));
    EXPECT_EQ(1u, handler.prices.size());
}

// The answer is never given inside startStorePurchase; it comes on the next frame, on the test's
// thread. Extra frames then show it comes once.
TEST_F(StoreTest, PurchaseGivesOneAnswerOnTheMainThreadOnALaterFrame) {
    startStore();
    startStorePurchase(StoreManager::instance(), 256);
    EXPECT_TRUE(handler.purchases.empty());
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    const Purchase& p = handler.purchases[0];
    EXPECT_EQ(256, p.code);
    EXPECT_EQ("", p.text);
    EXPECT_FALSE(p.transaction.id.empty());
    EXPECT_FALSE(p.transaction.restored);
    EXPECT_EQ(std::this_thread::get_id(), p.thread);
    frame(3);
    EXPECT_EQ(1u, handler.purchases.size());
    // Credited and finished: nothing stays open, on the disk either.
    EXPECT_TRUE(openTransactions().empty());
    // A finished transaction leaves no "open " line in the transaction file.
    EXPECT_EQ(std::string::npos, readFile(storekit::transactionFilePath()).find("open "));
}

TEST_F(StoreTest, TransactionStaysOpenUntilTheHandlerFinishesIt) {
    handler.finish = false;
    startStore();
    startStorePurchase(StoreManager::instance(), 1280);
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    std::string id = handler.purchases[0].transaction.id;
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ(id, openTransactions()[0]->transactionIdentifier);
    // Open transactions are kept on disk as "open <id> purchased <product id>".
    EXPECT_NE(std::string::npos, readFile(storekit::transactionFilePath()).find("open " + id + " purchased zelvan_ticket"));
    EXPECT_EQ(1u, StoreManager::instance().openTransactions().count(id));

    // Finishing an id the store does not hold changes nothing.
    StoreManager::instance().finishTransaction("someone else's");
    EXPECT_EQ(1u, openTransactions().size());
    StoreManager::instance().finishTransaction(id);
    EXPECT_TRUE(openTransactions().empty());
    EXPECT_TRUE(StoreManager::instance().openTransactions().empty());
}

// Every way a purchase can fail ends the wait with exactly one answer.
TEST_F(StoreTest, EveryFailureEndsTheWait) {
    // later marks outcomes the store answers on a frame (cancel, error, deferred); the other cases
    // are turned down inside startStorePurchase. expectCode shows which failures carry the
    // requested code and which carry -1.
    struct Case {
        const char* name;
        std::function<void()> beforeStart;     // before the store is made and asked for prices
        std::function<void()> beforePurchase;  // once the prices are in
        int32_t code;
        int expectCode;
        std::string expectText;
        bool later;  // answered on a later frame (else within the call)
    };
    using storekit::PurchaseOutcome;
    const std::string unreachable = "Can't reach the App Store. Please check connection.";
    const std::string notFound = "Product was not found in the App Store. Please check connection.";
    const std::string disabled = "Purchase is disabled on this device.";
    std::vector<Case> cases = {
        {"cancel", nullptr, [] { storekit::setNextPurchaseOutcome(PurchaseOutcome::Cancel); }, 256, -1,
         "The user cancelled the payment request.", true},
        {"error", nullptr, [] { storekit::setNextPurchaseOutcome(PurchaseOutcome::Error, storekit::ErrorPaymentInvalid); },
         256, -1, "A payment parameter was not recognized by the App Store.", true},
        {"unknown error", nullptr, [] { storekit::setNextPurchaseOutcome(PurchaseOutcome::Error, 77); }, 256, -1,
         "Unknown or unexpected error occured.", true},
        {"deferred", nullptr, [] { storekit::setNextPurchaseOutcome(PurchaseOutcome::Deferred); }, 256, -1,
         "The purchase is waiting for approval.", true},
        {"disabled at the query", [] { storekit::setPaymentsAllowed(false); }, nullptr, 512, 512, disabled, false},
        {"disabled after the query", nullptr, [] { storekit::setPaymentsAllowed(false); }, 512, 512, disabled, false},
        {"unknown to the store", nullptr, nullptr, 3072, 3072, notFound, false},
        {"unknown code", nullptr, nullptr, 0x700, -1, notFound, false},
        {"no price answer", [] { storekit::setQueriesAnswered(false); }, nullptr, 256, 256, unreachable, false},
        {"no store", nullptr, [] { StoreManager::instance().release(); }, 256, -1, unreachable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a freshly set up store and is torn down at its end; handler is a
        // fixture member, so its purchases are cleared by hand. credited is not cleared, and it
        // stays empty because no case succeeds.
        SetUp();
        handler.purchases.clear();
        if (c.beforeStart)
            c.beforeStart();
        startStore();
        if (c.beforePurchase)
            c.beforePurchase();
        startStorePurchase(StoreManager::instance(), c.code);
        EXPECT_EQ(c.later ? 0u : 1u, handler.purchases.size());
        frame(3);
        ASSERT_EQ(1u, handler.purchases.size());
        EXPECT_EQ(c.expectCode, handler.purchases[0].code);
        EXPECT_EQ(c.expectText, handler.purchases[0].text);
        EXPECT_TRUE(handler.purchases[0].transaction.id.empty());
        EXPECT_TRUE(handler.credited.empty());
        TearDown();
    }
}

// The purchase made before any price arrived fails inside the call with the unreachable message.
TEST_F(StoreTest, PurchaseWorksOnceTheStoreAnswersAfterAnUnansweredQuery) {
    storekit::setQueriesAnswered(false);
    startStore();
    startStorePurchase(StoreManager::instance(), 256);
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ("Can't reach the App Store. Please check connection.", handler.purchases[0].text);
    // The store is reachable again: the failed attempt asked for prices once more.
    storekit::setQueriesAnswered(true);
    startStorePurchase(StoreManager::instance(), 256);
    frame();
    EXPECT_EQ("0,99 EUR", StoreManager::instance().findProduct(256));
    startStorePurchase(StoreManager::instance(), 256);
    frame();
    // Three answers but one credit: only the purchase made once the prices were known went
    // through.
    ASSERT_EQ(3u, handler.purchases.size());
    EXPECT_EQ((std::vector<int>{256}), handler.credited);
}

// A deferred payment ends the buyer's wait with -1 and a message but stays open in the queue in
// the deferred state.
TEST_F(StoreTest, DeferredPaymentEndsTheWaitStaysOpenAndIsCreditedWhenApproved) {
    startStore();
    storekit::setNextPurchaseOutcome(storekit::PurchaseOutcome::Deferred);
    startStorePurchase(StoreManager::instance(), 2816);
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ(-1, handler.purchases[0].code);
    EXPECT_EQ("The purchase is waiting for approval.", handler.purchases[0].text);
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ(storekit::TransactionDeferred, openTransactions()[0]->transactionState);
    std::string id = openTransactions()[0]->transactionIdentifier;
    // A finish cannot drop it while it waits.
    StoreManager::instance().finishTransaction(id);
    storekit::PaymentQueue::defaultQueue().finishTransaction(*openTransactions()[0]);
    ASSERT_EQ(1u, openTransactions().size());

    // Approval delivers nothing at once; the delivery comes on the next frame, with the id the
    // deferred transaction had.
    storekit::approveDeferredPayments();
    EXPECT_EQ(1u, handler.purchases.size());
    frame();
    ASSERT_EQ(2u, handler.purchases.size());
    EXPECT_EQ(2816, handler.purchases[1].code);
    EXPECT_EQ("", handler.purchases[1].text);
    EXPECT_EQ(id, handler.purchases[1].transaction.id);
    EXPECT_EQ((std::vector<int>{2816}), handler.credited);
    EXPECT_TRUE(openTransactions().empty());
    EXPECT_EQ((std::set<std::string>{"zelvan_noads"}), storekit::ownedProducts());
}

// The approval comes while no store object exists, after a restart that reads the deferred payment
// back from disk; the purchase reaches the handler only when startStore makes a new store.
TEST_F(StoreTest, DeferredPaymentApprovedWhileTheProgramWasNotRunning) {
    startStore();
    storekit::setNextPurchaseOutcome(storekit::PurchaseOutcome::Deferred);
    startStorePurchase(StoreManager::instance(), 256);
    frame();
    StoreManager::instance().release();
    storekit::restart();  // the next start reads the deferred payment back
    storekit::approveDeferredPayments();
    frame();
    startStore();
    ASSERT_EQ(2u, handler.purchases.size());
    EXPECT_EQ(256, handler.purchases[1].code);
    EXPECT_EQ((std::vector<int>{256}), handler.credited);
    EXPECT_TRUE(openTransactions().empty());
}

TEST_F(StoreTest, RestoreDeliversEachOnceOnlyProductOnce) {
    startStore();
    StoreManager& m = StoreManager::instance();
    // 2816 is bought twice; of these codes only 2560 and 2816 are "once" products, so only they
    // end up owned.
    for (int32_t code : {2816, 256, 2560, 2816, 1280}) {
        startStorePurchase(m, code);
        frame();
    }
    EXPECT_EQ((std::set<std::string>{"zelvan_double_coins", "zelvan_noads"}), storekit::ownedProducts());
    handler.purchases.clear();
    handler.credited.clear();

    // Three rounds: the first leaves the restored transactions open, and each later round still
    // delivers exactly two and, finishing them, leaves none open.
    for (bool finish : {false, true, true}) {
        SCOPED_TRACE(finish);
        handler.finish = finish;
        handler.purchases.clear();
        handler.restores.clear();
        restoreStorePurchases(m);
        // The restoring flag is set inside the call, and the restored purchases arrive on the next
        // frame.
        EXPECT_TRUE(m.restoring());
        EXPECT_TRUE(handler.purchases.empty());
        frame();
        // One delivery per owned product, even though 2816 was bought twice.
        ASSERT_EQ(2u, handler.purchases.size());
        std::multiset<int> codes;
        for (const Purchase& p : handler.purchases) {
            codes.insert(p.code);
            EXPECT_TRUE(p.transaction.restored);
            EXPECT_FALSE(p.transaction.id.empty());
            EXPECT_EQ("", p.text);
        }
        EXPECT_EQ((std::multiset<int>{2560, 2816}), codes);
        EXPECT_EQ((std::vector<std::string>{""}), handler.restores);
        EXPECT_FALSE(m.restoring());
        frame(2);
        EXPECT_EQ(2u, handler.purchases.size());
        EXPECT_EQ(finish ? 0u : 2u, openTransactions().size());
    }
}

TEST_F(StoreTest, RestoreEndsWithTheStoresMessage) {
    // framesToAnswer is how many frames the restore answer takes; with 0 the answer comes inside
    // restoreStorePurchases.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string text;
        int framesToAnswer;
    };
    std::vector<Case> cases = {
        {"failure", [] { storekit::setRestoreFailure("Cannot connect to the store."); }, "Cannot connect to the store.",
         1},
        {"payments disabled", [] { storekit::setPaymentsAllowed(false); }, "Purchase is disabled on this device.", 0},
        {"no store", [] { StoreManager::instance().release(); },
         "Can't reach the App Store. Please check connection.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        handler.restores.clear();
        startStore();
        c.prepare();
        restoreStorePurchases(StoreManager::instance());
        if (c.framesToAnswer > 0) {
            EXPECT_TRUE(handler.restores.empty());
            EXPECT_TRUE(StoreManager::instance().restoring());
            frame(c.framesToAnswer);
        }
        EXPECT_EQ((std::vector<std::string>{c.text}), handler.restores);
        EXPECT_FALSE(StoreManager::instance().restoring());
        TearDown();
    }
}

// The purchase answer that arrives after the release reaches no handler, yet the transaction stays
// open in the purchased state rather than being dropped.
TEST_F(StoreTest, ReleaseFollowedByALateTransactionLosesNothing) {
    startStore();
    startStorePurchase(StoreManager::instance(), 256);
    StoreManager::instance().release();  // the stage shuts down before the store answers
    frame(3);
    EXPECT_TRUE(handler.purchases.empty());
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ(storekit::TransactionPurchased, openTransactions()[0]->transactionState);

    // The next store object hears of it, with the product's code, and its credit finishes it.
    startStore();
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ(256, handler.purchases[0].code);
    EXPECT_EQ((std::vector<int>{256}), handler.credited);
    EXPECT_TRUE(openTransactions().empty());
}

// Both purchases are left open first; the manager is then released so that the next startStore
// makes a new store, which delivers the two open transactions.
TEST_F(StoreTest, ReleaseDuringADeliveryLeavesTheRestOpen) {
    startStore();
    handler.finish = false;
    StoreManager& m = StoreManager::instance();
    startStorePurchase(m, 256);
    startStorePurchase(m, 512);
    frame();
    ASSERT_EQ(2u, openTransactions().size());
    // Both come back at the next store; the handler shuts the store down after the first.
    handler.purchases.clear();
    handler.finish = true;
    m.release();
    // The first delivery is credited and finished before the hook releases the store, so one
    // transaction is closed and one is left open.
    handler.onPurchase = [&] { m.release(); };
    startStore();
    EXPECT_EQ(1u, handler.purchases.size());
    EXPECT_EQ(1u, openTransactions().size());
    handler.onPurchase = nullptr;
    // The next store delivers the remaining one.
    startStore();
    EXPECT_EQ(2u, handler.purchases.size());
    EXPECT_TRUE(openTransactions().empty());
}

// writeTransactionFile writes a file the store accepts. It holds two open lines, one for an id not
// in the product table, and a line it cannot parse.
TEST_F(StoreTest, NobodyToCreditLeavesTheTransactionOpen) {
    // A transaction for a product this version does not sell, left by an earlier run.
    storekit::writeTransactionFile(
        "next 9\nopen 100.7 purchased zelvan_retired\nopen 100.8 purchased zelvan_pack_3\nnonsense line\n");
    storekit::restart();
    LogCapture log;
    StoreManager::instance().removeHandler(&handler);
    // With no handler at all, both transactions stay open and "left open" is logged.
    startStore();  // no handler at all
    EXPECT_EQ(2u, openTransactions().size());
    EXPECT_TRUE(log.contains("left open"));

    StoreManager::instance().release();
    StoreManager::instance().addHandler(&handler, 0);
    // The unknown product is delivered with -1 and no id, so it is not credited; pack_3 arrives
    // with 768 and its own id and is finished.
    startStore();
    ASSERT_EQ(2u, handler.purchases.size());
    EXPECT_EQ(-1, handler.purchases[0].code);
    EXPECT_TRUE(handler.purchases[0].transaction.id.empty());
    EXPECT_EQ(768, handler.purchases[1].code);
    EXPECT_EQ("100.8", handler.purchases[1].transaction.id);
    // Finishing the unknown product's id through the manager leaves it open in the queue.
    StoreManager::instance().finishTransaction("100.7");
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ("100.7", openTransactions()[0]->transactionIdentifier);
}

// The release, cleared task queue and restart stand for the program ending with the transaction
// unfinished.
TEST_F(StoreTest, TransactionLeftOpenIsDeliveredAgainAtTheNextStart) {
    handler.finish = false;
    startStore();
    startStorePurchase(StoreManager::instance(), 1024);
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    std::string id = handler.purchases[0].transaction.id;
    // The program ends before the credit is saved: nothing is finished.
    StoreManager::instance().release();
    platform::clearMainThreadTasks();
    storekit::restart();

    // The next start delivers the same id again; once finished, a further restart delivers
    // nothing.
    handler.finish = true;
    startStore();
    ASSERT_EQ(2u, handler.purchases.size());
    EXPECT_EQ(1024, handler.purchases[1].code);
    EXPECT_EQ(id, handler.purchases[1].transaction.id);
    EXPECT_TRUE(openTransactions().empty());
    // Finished for good: a further start delivers nothing.
    StoreManager::instance().release();
    storekit::restart();
    startStore();
    EXPECT_EQ(2u, handler.purchases.size());
}

// A child process makes a purchase without finishing it, reports on the pipe whether the delivery
// arrived with an id, then waits to be killed, so the credit is never saved.
TEST_F(StoreTest, TransactionOfAKilledProgramIsDeliveredAgain) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        handler.finish = false;
        startStore();
        startStorePurchase(StoreManager::instance(), 2560);
        frame();
        bool delivered = handler.purchases.size() == 1 && !handler.purchases[0].transaction.id.empty();
        // _exit ends the child at once, without returning into the test framework.
        if (write(ready[1], delivered ? "d" : "x", 1) != 1)
            _exit(1);
        for (;;)
            pause();  // killed here, the credit never saved
    }
    close(ready[1]);
    char got = 0;
    // The read waits until the child has written its one byte. The child is killed and reaped
    // before the byte is checked, so a failed child never outlives the test.
    ASSERT_EQ(1, read(ready[0], &got, 1));
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ('d', got);

    // The parent's handler is untouched by the child's purchase; the restart reads the transaction
    // the child wrote to disk.
    storekit::restart();
    startStore();
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ(2560, handler.purchases[0].code);
    EXPECT_FALSE(handler.purchases[0].transaction.restored);
    EXPECT_TRUE(openTransactions().empty());
    EXPECT_EQ((std::set<std::string>{"zelvan_double_coins"}), storekit::ownedProducts());
}

// The disk refuses the transaction file (it is full): the payment fails as any failed payment
// does, nothing stays open, and nothing is owned.
TEST_F(StoreTest, APaymentThatCannotBeRecordedFails) {
    startStore();
    LogCapture log;
    {
        // With the size limit at 0, nothing can be written to the transaction file, so both
        // purchases fail with -1 and a message, and nothing is credited, left open or owned. The
        // limit ends with this scope.
        testsupport::FileSizeLimit full(0);
        startStorePurchase(StoreManager::instance(), 256);
        startStorePurchase(StoreManager::instance(), 2816);  // zelvan_noads, once only
        frame();
    }
    ASSERT_EQ(2u, handler.purchases.size());
    for (const Purchase& p : handler.purchases) {
        EXPECT_EQ(-1, p.code);
        EXPECT_FALSE(p.text.empty());
    }
    EXPECT_TRUE(handler.credited.empty());
    EXPECT_TRUE(openTransactions().empty());
    EXPECT_TRUE(storekit::ownedProducts().empty());
    EXPECT_TRUE(log.contains("could not write the transaction file"));

    // Once the disk takes it again, payments go through and outlive the program.
    handler.finish = false;
    startStorePurchase(StoreManager::instance(), 256);
    frame();
    ASSERT_EQ(3u, handler.purchases.size());
    EXPECT_EQ(256, handler.purchases[2].code);
    storekit::restart();
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ(handler.purchases[2].transaction.id, openTransactions()[0]->transactionIdentifier);
}

// A folder where the transaction file or its temporary copy belongs is kept aside at the first
// payment, which is recorded and outlives the program, instead of every payment failing for good.
TEST_F(StoreTest, AFolderInPlaceOfTheTransactionFileIsKeptAsideAndThePaymentRecorded) {
    // Two rounds: a folder at the transaction file's path, then a folder at the path of its
    // temporary copy.
    const std::string file = storekit::transactionFilePath();
    for (const std::string& folder : {file, durableTempPath(file)}) {
        SCOPED_TRACE(folder);
        storekit::writeTransactionFile("next 1\n");
        storekit::restart();
        // The file is deleted only in the round where the folder must take its place.
        if (folder == file)
            ::unlink(file.c_str());
        writeFile(folder + "/inside.txt", std::string("kept"));
        storekit::restart();
        startStore();
        handler.purchases.clear();
        handler.finish = false;
        startStorePurchase(StoreManager::instance(), 256);
        frame();
        ASSERT_EQ(1u, handler.purchases.size());
        EXPECT_EQ(256, handler.purchases[0].code);
        // The folder is moved aside to "<path>.damaged.1" with its contents kept.
        EXPECT_EQ("kept", readFile(folder + ".damaged.1/inside.txt"));
        storekit::restart();
        ASSERT_EQ(1u, openTransactions().size());
        EXPECT_EQ(handler.purchases[0].transaction.id, openTransactions()[0]->transactionIdentifier);
        // The store is released and the handler added again, so the next round starts clean.
        StoreManager::instance().release();
        StoreManager::instance().addHandler(&handler, 0);
    }
}

// A program killed between writing the transaction file's temporary copy and renaming it leaves
// the copy; the next start drops it and reads the file, which is whole.
TEST_F(StoreTest, AnUnfinishedSaveOfTheTransactionFileIsDroppedAtTheStart) {
    // The whole file holds transaction 100.1, and the temporary copy holds a cut-off later save.
    storekit::writeTransactionFile("next 9\nopen 100.1 purchased zelvan_pack_3\n");
    const std::string temp = durableTempPath(storekit::transactionFilePath());
    writeFile(temp, std::string("next 10\nopen 100.1 purch"));
    LogCapture log;
    storekit::restart();
    // The restart deletes the temporary copy and logs it, and reads the whole file's one open
    // transaction.
    EXPECT_FALSE(std::ifstream(temp).good());
    EXPECT_TRUE(log.contains("dropped an unfinished save"));
    ASSERT_EQ(1u, openTransactions().size());
    EXPECT_EQ("100.1", openTransactions()[0]->transactionIdentifier);
}

// A pipe where the transaction file belongs holds no transactions: the store starts at once,
// logged, and the first payment puts a transaction file in its place.
TEST_F(StoreTest, APipeInPlaceOfTheTransactionFileIsReadAsNoneWithoutWaiting) {
    ::unlink(storekit::transactionFilePath().c_str());
    // The file's path is replaced by a named pipe before the restart.
    testsupport::NamedPipe pipe(storekit::transactionFilePath());
    ASSERT_TRUE(pipe.made());
    LogCapture log;
    storekit::restart();
    // Per its message, the pipe must not show as released: the restart must not wait on the pipe.
    EXPECT_FALSE(pipe.released()) << "the store waited on the pipe";
    EXPECT_TRUE(openTransactions().empty());
    EXPECT_TRUE(log.contains("store_transactions.txt' is no regular file"));

    startStore();
    handler.finish = false;
    startStorePurchase(StoreManager::instance(), 256);
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ(256, handler.purchases[0].code);
    // After a restart the payment is found again, so it was recorded in a real file.
    storekit::restart();
    ASSERT_EQ(1u, openTransactions().size()) << "recorded in a file of its own";
}

// Only what the store itself recorded is delivered: a file of made-up lines, one the store wrote
// with a line added, or one whose check was copied from another, gives nothing; a line twice is
// delivered once.
TEST_F(StoreTest, ATransactionFileTheStoreDidNotWriteDeliversNothing) {
    // 2000 open lines with no check line the store wrote.
    std::string forged = "next 9\n";
    for (int i = 0; i < 2000; ++i)
        forged += "open 100." + std::to_string(i) + " purchased zelvan_pack_4\n";
    storekit::writeTransactionFile("next 9\nopen 100.1 purchased zelvan_pack_3\n");
    const std::string genuine = readFile(storekit::transactionFilePath());
    // The check line is the last part of a genuine file; the third case puts it under a different
    // product line.
    const std::string check = genuine.substr(genuine.rfind("check "));
    const std::string cases[] = {
        forged,
        genuine + "open 100.2 purchased zelvan_pack_4\n",
        "next 9\nopen 100.1 purchased zelvan_pack_4\n" + check,
        std::string("\xFF\xFE random bytes \x01\x02", 20),
    };
    // Each case must log the rejection and deliver nothing, not even on the frame after
    // startStore; the release and re-added handler give each case a new store.
    for (const std::string& text : cases) {
        writeFile(storekit::transactionFilePath(), text);
        LogCapture log;
        storekit::restart();
        handler.purchases.clear();
        startStore();
        frame();
        EXPECT_TRUE(handler.purchases.empty()) << text.substr(0, 80);
        EXPECT_TRUE(openTransactions().empty());
        EXPECT_TRUE(log.contains("was not written by the store")) << text.substr(0, 80);
        StoreManager::instance().release();
        StoreManager::instance().addHandler(&handler, 0);
    }

    // The same open line twice in a genuine file is delivered once.
    storekit::writeTransactionFile("next 9\nopen 100.1 purchased zelvan_pack_3\nopen 100.1 purchased zelvan_pack_3\n");
    storekit::restart();
    handler.purchases.clear();
    startStore();
    frame();
    ASSERT_EQ(1u, handler.purchases.size());
    EXPECT_EQ("100.1", handler.purchases[0].transaction.id);
}

}  // namespace
