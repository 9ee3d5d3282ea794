/*
 * Emulates an in-app purchase store around one process-wide Store that holds test controls,
 * observers, open transactions and once-only product ownership. That state is loaded lazily from a
 * transaction file in the documents folder and rewritten, sealed by an MD5 check line, after each
 * change that must persist; products are read afresh from a text file on every query. Requests,
 * payments and restores are answered by tasks posted to the main thread, each carrying the store's
 * generation so answers queued before a reload or restart are dropped. Controls set the next
 * purchase outcome, restore failure and payment permission, and approve deferred payments.
 */
#include "engine/plat_linux/storekit/StoreKit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <unistd.h>

#include "engine/crypto.h"
#include "engine/file.h"
#include "engine/online/SafeFiles.h"
#include "engine/platform.h"
#include "engine/utils.h"

namespace storekit {

namespace {

const char* const kTransactionFile = "store_transactions.txt";
const char* const kDefaultProductFile = "store/products.txt";

using MutableTransaction = std::shared_ptr<Transaction>;

struct Store {
    std::string productFile;
    // Test controls: read by the queue calls below and put back to their defaults by restart().
    bool paymentsAllowed = true;
    bool queriesAnswered = true;
    PurchaseOutcome nextOutcome = PurchaseOutcome::Success;
    // Used only when the outcome is Error and the product exists.
    int nextErrorCode = ErrorUnknown;
    std::string restoreFailure;

    std::vector<PaymentTransactionObserver*> observers;
    // Open transactions, oldest first; failed ones are kept in memory only (nothing to deliver
    // again), the others are in the transaction file too.
    std::vector<MutableTransaction> open;
    // Once-only product -> the identifier of the transaction that bought it.
    std::map<std::string, std::string> owned;
    // Counter part of transaction identifiers; stored as the "next" line, and load keeps the
    // largest value read.
    unsigned long long nextNumber = 1;
    // The transaction file the state above was read from; another path means another documents
    // folder, whose file is read before the next use.
    std::string loadedFrom;
    // False until the first load; loadedStore() uses it with loadedFrom to decide when to read the
    // file.
    bool loaded = false;
    // Answers on their way belong to one generation of the store; a restart makes them void.
    unsigned generation = 0;
};

// Function-local static, so the store is built on first use.
Store& store() {
    static Store s;
    return s;
}

// Only the three persistent states have a name; any other state gives nullptr, which persistent()
// uses to keep failed transactions out of the file.
const char* stateName(TransactionState state) {
    switch (state) {
        case TransactionPurchased: return "purchased";
        case TransactionRestored: return "restored";
        case TransactionDeferred: return "deferred";
        default: return nullptr;
    }
}

// Inverse of stateName, accepting only those three names.
bool stateFromName(const std::string& name, TransactionState& state) {
    for (TransactionState s : {TransactionPurchased, TransactionRestored, TransactionDeferred})
        if (name == stateName(s)) {
            state = s;
            return true;
        }
    return false;
}

bool persistent(const Transaction& t) { return stateName(t.transactionState) != nullptr; }

// A product identifier or transaction identifier as the file keeps it: one word of printable ASCII.
bool isWord(const std::string& s) {
    // Up to 200 bytes, with no space, control or non-ASCII byte, so each field stays one
    // whitespace-separated token and a saved line splits back into the same fields.
    if (s.empty() || s.size() > 200)
        return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 127)
            return false;
    return true;
}

// The file ends in a check line over everything before it: on a phone the store's records are not
// the player's to edit, so a file the store did not write delivers nothing.
const char* const kCheckWord = "check ";

// Digest of a fixed prefix plus the text, as 32 lowercase hex digits (16 bytes, two each); an MD5
// failure yields an empty string.
std::string checkOf(const std::string& text) {
    const std::string keyed = "zelvan store records\n" + text;
    uint8_t digest[crypto::Md5Size];
    if (!crypto::md5(keyed.data(), keyed.size(), digest))
        return std::string();
    std::string hex;
    for (uint8_t b : digest)
        hex += formatString("%02x", b);
    return hex;
}

// The text must end in a newline so the check line starts a line, which load requires.
std::string sealed(const std::string& text) { return text + kCheckWord + checkOf(text) + "\n"; }

// Writes to loadedFrom, so a load must have happened first; every caller reaches it through
// loadedStore() or a task posted after one.
bool save() {
    Store& s = store();
    std::ostringstream out;
    out << "# Open store transactions and the once-only products owned (store stand-in)\n";
    out << "next " << s.nextNumber << "\n";
    for (const auto& o : s.owned)
        out << "owned " << o.first << " " << o.second << "\n";
    for (const MutableTransaction& t : s.open) {
        if (!persistent(*t))
            continue;
        // Format "open <id> <state> <product> [<original id>]"; the original identifier appears
        // only for restored transactions.
        out << "open " << t->transactionIdentifier << " " << stateName(t->transactionState) << " "
            << t->payment.productIdentifier;
        if (t->originalTransaction)
            out << " " << t->originalTransaction->transactionIdentifier;
        out << "\n";
    }
    const std::string text = sealed(out.str());
    if (!writeFileDurably(s.loadedFrom, text.data(), text.size())) {
        Logger::error("[StoreKit] could not write the transaction file '%s'", s.loadedFrom.c_str());
        return false;
    }
    return true;
}

// Everything is reset before reading, so a missing, rejected or unreadable file leaves an empty
// store; the generation bump voids queued answers even when the read succeeds.
void load(const std::string& path) {
    Store& s = store();
    s.open.clear();
    s.owned.clear();
    s.nextNumber = 1;
    s.loadedFrom = path;
    s.loaded = true;
    ++s.generation;
    // A save killed between writing and renaming leaves its temporary file; the file itself is whole.
    if (::unlink(durableTempPath(path).c_str()) == 0)
        Logger::message("[StoreKit] dropped an unfinished save of '%s'", path.c_str());
    // Only a regular file is read: a pipe there would block the start until some other program
    // wrote to it. Such a thing holds no transactions, nor does a file far larger than the records
    // of any player's purchases; the next save replaces it.
    const char* refused = nullptr;
    // When the file is refused, a reason is set and logged; when none is set, the store simply
    // starts empty.
    FILE* file = openRegularFile(path, "rb", &refused, false, kMaxTextFileBytes);
    if (!file) {
        if (refused)
            Logger::error("[StoreKit] '%s' %s; no transactions are read from it", path.c_str(), refused);
        return;
    }
    std::string text;
    if (!readToEndAndClose(file, text)) {
        Logger::error("[StoreKit] '%s' cannot be read; no transactions are read from it", path.c_str());
        return;
    }
    // An empty file needs no check line and holds nothing.
    if (text.empty())
        return;
    // The last "check " must start a line and be followed by exactly the digest of everything
    // before it plus a newline; any byte after the check line or any edit before it fails the
    // comparison.
    const size_t last = text.rfind(kCheckWord);
    const bool checked = last != std::string::npos && (last == 0 || text[last - 1] == '\n') &&
                         text.compare(last + std::strlen(kCheckWord), std::string::npos, checkOf(text.substr(0, last)) + "\n") == 0;
    if (!checked) {
        Logger::error("[StoreKit] '%s' was not written by the store (its check does not match): none of its "
                      "transactions is delivered", path.c_str());
        return;
    }
    // Only the text before the check line is parsed.
    std::istringstream in(text.substr(0, last));
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string kind;
        // Blank lines and "#" lines are skipped; kind is non-empty here, so kind[0] exists.
        if (!(words >> kind) || kind[0] == '#')
            continue;
        std::string a, b, c, d, extra;
        // Up to five more words are read; a filled word beyond what the kind takes marks the line
        // as malformed.
        words >> a >> b >> c >> d >> extra;
        bool ok = false;
        if (kind == "next") {
            char* end = nullptr;
            // The whole word must be decimal digits; taking the maximum means a second "next" line
            // can only raise the counter.
            unsigned long long n = std::strtoull(a.c_str(), &end, 10);
            ok = !a.empty() && *end == 0 && b.empty();
            if (ok)
                s.nextNumber = std::max(s.nextNumber, n);
        } else if (kind == "owned") {
            ok = isWord(a) && isWord(b) && c.empty();
            if (ok)
                s.owned[a] = b;
        } else if (kind == "open") {
            TransactionState state = TransactionPurchased;
            // A restored line must name its original transaction in the fourth word; the other
            // states must not.
            ok = isWord(a) && stateFromName(b, state) && isWord(c) && extra.empty() &&
                 (state == TransactionRestored ? isWord(d) : d.empty());
            // A repeated transaction identifier rejects the later line; the first one stays.
            for (const MutableTransaction& known : s.open)
                ok = ok && known->transactionIdentifier != a;
            if (ok) {
                auto t = std::make_shared<Transaction>();
                t->transactionIdentifier = a;
                t->transactionState = state;
                t->payment.productIdentifier = c;
                // The original is rebuilt with only its identifier, state and product.
                if (state == TransactionRestored) {
                    auto original = std::make_shared<Transaction>();
                    original->transactionIdentifier = d;
                    original->transactionState = TransactionPurchased;
                    original->payment.productIdentifier = c;
                    t->originalTransaction = original;
                }
                s.open.push_back(t);
            }
        }
        // A bad line is logged with its 1-based number and skipped; the lines after it are still
        // read.
        if (!ok)
            Logger::error("[StoreKit] %s:%d: line not understood, skipped: %s", path.c_str(), lineNo, line.c_str());
    }
}

// The path is asked for on every call, so a changed documents folder causes a full reload,
// generation bump included.
Store& loadedStore() {
    Store& s = store();
    std::string path = transactionFilePath();
    if (!s.loaded || path != s.loadedFrom)
        load(path);
    return s;
}

// Seconds from std::time, a dot, then the counter, which is post-incremented: time 100 and
// nextNumber 5 give "100.5". The counter reaches the file only when save() next runs.
std::string newTransactionId() {
    Store& s = store();
    return formatString("%lld.%llu", (long long)std::time(nullptr), s.nextNumber++);
}

// Linear pointer search; observers are raw pointers and are never owned.
bool isObserver(PaymentTransactionObserver* o) {
    const auto& list = store().observers;
    return std::find(list.begin(), list.end(), o) != list.end();
}

// Runs `deliver` for every observer registered when the answer arrives.
template <typename F>
void postToObservers(F deliver) {
    // The generation is captured now and checked when the task runs, so a reload in between drops
    // the answer.
    unsigned generation = store().generation;
    postMainThreadTask([generation, deliver]() {
        Store& s = store();
        if (s.generation != generation)
            return;
        // Delivery walks a copy of the list and rechecks membership, so an observer that removes
        // itself or another during a callback neither breaks the loop nor is called after removal.
        std::vector<PaymentTransactionObserver*> list = s.observers;
        for (PaymentTransactionObserver* o : list)
            if (isObserver(o))
                deliver(*o);
    });
}

// Used by approveDeferredPayments to post approved transactions.
void deliverUpdate(const std::vector<TransactionPtr>& transactions) {
    postToObservers([transactions](PaymentTransactionObserver& o) {
        o.paymentQueueUpdatedTransactions(PaymentQueue::defaultQueue(), transactions);
    });
}

// The pointer points into the given vector and is valid only while that vector lives unchanged.
const Product* findProduct(const std::vector<Product>& products, const std::string& id) {
    for (const Product& p : products)
        if (p.productIdentifier == id)
            return &p;
    return nullptr;
}

// Splits a decimal text ("1234.5") into its whole and fraction digits; false when it is none.
bool splitDecimal(const std::string& text, std::string& whole, std::string& fraction) {
    // "1234.5" gives "1234" and "5", ".5" gives "" and "5"; "12.", "", "1,5" and parts over 30
    // digits are rejected.
    size_t dot = text.find('.');
    whole = text.substr(0, dot);
    fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() && fraction.empty())
        return false;
    if (dot != std::string::npos && fraction.empty())
        return false;
    for (const std::string* part : {&whole, &fraction})
        for (char c : *part)
            if (!std::isdigit((unsigned char)c))
                return false;
    return whole.size() <= 30 && fraction.size() <= 30;
}

}  // namespace

// ---- NumberFormatter ----

std::string NumberFormatter::stringFromNumber(const std::string& decimal) const {
    // Text that is not a plain decimal gives an empty string.
    std::string whole, fraction;
    if (!splitDecimal(decimal, whole, fraction))
        return std::string();
    // At most three fraction digits, rounded half up.
    if (fraction.size() > 3) {
        // "1999.9995": fraction "9995" rounds up, the carry runs through "1999999" to "2000000",
        // giving whole "2000" and fraction "000", which trims to nothing.
        bool up = fraction[3] >= '5';
        fraction.resize(3);
        std::string digits = whole + fraction;
        for (size_t i = digits.size(); up && i-- > 0;) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                up = false;
            }
        }
        // A carry past the first digit adds a new leading one: "999.9996" becomes "1000.000".
        if (up)
            digits.insert(digits.begin(), '1');
        whole = digits.substr(0, digits.size() - 3);
        fraction = digits.substr(digits.size() - 3);
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    size_t firstDigit = whole.find_first_not_of('0');
    // Leading zeros go, and an empty or all-zero whole becomes "0", so ".5" prints as "0" plus the
    // separator and "5".
    whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before each digit with a multiple of three digits after it: "1234567"
        // becomes "1,234,567" with a comma.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out += locale.groupingSeparator;
        out += whole[i];
    }
    if (!fraction.empty()) {
        out += locale.decimalSeparator;
        out += fraction;
    }
    return out;
}

// ---- Products ----

void setProductFile(const std::string& path) { store().productFile = path; }

// Read on every call with no cache, from the path set by setProductFile or, when none is set, the
// bundle default.
std::vector<Product> loadProducts() {
    std::string path = store().productFile;
    if (path.empty())
        getBundleDataPath(path, kDefaultProductFile);
    std::vector<Product> products;
    // A pipe in the file's place would hold the reader, and a file far larger than any list of
    // products is no such list: neither is read.
    const char* refused = nullptr;
    FILE* file = openRegularFile(path, "rb", &refused, false, kMaxTextFileBytes);
    if (!file) {
        // A store that knows none of the products is a state the game handles (every purchase
        // reports the product as not found); tests with content of their own meet it often.
        if (refused)
            Logger::error("[StoreKit] the product file '%s' %s: the store sells nothing", path.c_str(), refused);
        else
            Logger::message("[StoreKit] no product file '%s': the store sells nothing", path.c_str());
        return products;
    }
    // A read error keeps what came before it: each line is still checked on its own.
    std::string text;
    // The read result is ignored on purpose, as the comment above says.
    readToEndAndClose(file, text);
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string id, price, currency, separator, kind, extra;
        // Expected line form: identifier, price, three-letter currency, decimal separator, then
        // optionally "once" or "consumable".
        if (!(words >> id) || id[0] == '#')
            continue;
        words >> price >> currency >> separator >> kind >> extra;
        std::string whole, fraction;
        // Exactly three uppercase letters; a lowercase code fails the line.
        bool currencyOk = currency.size() == 3 && std::all_of(currency.begin(), currency.end(),
                                                              [](char c) { return std::isupper((unsigned char)c); });
        bool ok = isWord(id) && splitDecimal(price, whole, fraction) && currencyOk &&
                  (separator == "." || separator == ",") &&
                  (kind.empty() || kind == "once" || kind == "consumable") && extra.empty();
        if (!ok) {
            Logger::error("[StoreKit] %s:%d: expected 'identifier price currency separator [once|consumable]', "
                          "skipped: %s", path.c_str(), lineNo, line.c_str());
            continue;
        }
        // Duplicates are checked only after a line is valid, so an invalid first line does not
        // block a later valid one.
        if (findProduct(products, id)) {
            Logger::error("[StoreKit] %s:%d: product '%s' listed twice, the first one counts", path.c_str(),
                          lineNo, id.c_str());
            continue;
        }
        Product p;
        p.productIdentifier = id;
        p.price = price;
        p.priceLocale.currencyCode = currency;
        p.priceLocale.decimalSeparator = separator[0];
        // The grouping separator is whichever of '.' and ',' the decimal separator is not.
        p.priceLocale.groupingSeparator = separator[0] == ',' ? '.' : ',';
        // A missing kind and "consumable" both give a product that can be bought again and again.
        p.onceOnly = kind == "once";
        products.push_back(p);
    }
    return products;
}

// While queries are switched off, no answer is ever posted and the delegate is never called.
void ProductsRequest::start() {
    if (!store().queriesAnswered)
        return;
    // A weak pointer: a request destroyed before the task runs gets no answer and is not kept
    // alive.
    std::weak_ptr<ProductsRequest> self = shared_from_this();
    unsigned generation = store().generation;
    postMainThreadTask([self, generation]() {
        std::shared_ptr<ProductsRequest> request = self.lock();
        if (!request || !request->delegate || store().generation != generation)
            return;
        // Found products follow the file's order; unknown identifiers follow the order in which
        // _identifiers iterates.
        ProductsResponse response;
        std::vector<Product> all = loadProducts();
        for (const Product& p : all)
            if (request->_identifiers.count(p.productIdentifier))
                response.products.push_back(p);
        for (const std::string& id : request->_identifiers)
            if (!findProduct(all, id))
                response.invalidProductIdentifiers.push_back(id);
        request->delegate->productsRequestDidReceiveResponse(request.get(), response);
    });
}

// ---- PaymentQueue ----

PaymentQueue& PaymentQueue::defaultQueue() {
    static PaymentQueue queue;
    return queue;
}

bool PaymentQueue::canMakePayments() { return store().paymentsAllowed; }

// Loads the store first so pending transactions from the file exist; a null or already registered
// observer is ignored.
void PaymentQueue::addTransactionObserver(PaymentTransactionObserver* observer) {
    Store& s = loadedStore();
    if (!observer || isObserver(observer))
        return;
    s.observers.push_back(observer);
    // The store hands a new observer what is still open: payments completed while nobody
    // listened, or delivered and never finished (the program ended first).
    unsigned generation = s.generation;
    // The observer's backlog is purchased and restored transactions only; deferred ones wait for
    // approval, and failed ones are never delivered again.
    postMainThreadTask([observer, generation]() {
        Store& st = store();
        if (st.generation != generation || !isObserver(observer))
            return;
        std::vector<TransactionPtr> pending;
        for (const MutableTransaction& t : st.open)
            if (t->transactionState == TransactionPurchased || t->transactionState == TransactionRestored)
                pending.push_back(t);
        if (!pending.empty())
            observer->paymentQueueUpdatedTransactions(PaymentQueue::defaultQueue(), pending);
    });
}

// Needs no load; an observer that is not registered is a no-op. Callers must remove an observer
// before destroying it, as the list holds raw pointers.
void PaymentQueue::removeTransactionObserver(PaymentTransactionObserver* observer) {
    auto& list = store().observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void PaymentQueue::addPayment(const Payment& payment) {
    Store& s = loadedStore();
    // The control outcome is taken and reset now, so one setNextPurchaseOutcome call affects
    // exactly the next payment; disallowed payments override it.
    PurchaseOutcome outcome = s.nextOutcome;
    int errorCode = s.nextErrorCode;
    s.nextOutcome = PurchaseOutcome::Success;
    s.nextErrorCode = ErrorUnknown;
    if (!s.paymentsAllowed) {
        outcome = PurchaseOutcome::Error;
        errorCode = ErrorPaymentNotAllowed;
    }
    unsigned generation = s.generation;
    postMainThreadTask([payment, outcome, errorCode, generation]() {
        Store& st = store();
        if (st.generation != generation)
            return;
        // The product is looked up when the task runs; an unknown product always fails with
        // ErrorPaymentInvalid, whatever the outcome.
        std::vector<Product> products = loadProducts();
        const Product* product = findProduct(products, payment.productIdentifier);
        auto t = std::make_shared<Transaction>();
        t->transactionIdentifier = newTransactionId();
        t->payment = payment;
        PurchaseOutcome result = product ? outcome : PurchaseOutcome::Error;
        bool nowOwned = false;
        switch (result) {
            case PurchaseOutcome::Success:
                t->transactionState = TransactionPurchased;
                // Success implies a product was found, so product is not null here. emplace keeps
                // the first owner: buying a once-only product again succeeds but leaves ownership
                // and nowOwned unchanged.
                if (product->onceOnly)
                    nowOwned = st.owned.emplace(payment.productIdentifier, t->transactionIdentifier).second;
                break;
            case PurchaseOutcome::Deferred:
                t->transactionState = TransactionDeferred;
                break;
            case PurchaseOutcome::Cancel:
                t->transactionState = TransactionFailed;
                t->error = Error{ErrorPaymentCancelled, "Cancelled"};
                break;
            case PurchaseOutcome::Error:
                t->transactionState = TransactionFailed;
                t->error = product ? Error{errorCode, "Payment failed"}
                                   : Error{ErrorPaymentInvalid, "Unknown product identifier"};
                break;
        }
        // Pushed before saving so the save writes it.
        st.open.push_back(t);
        // The payment is on the disk before anyone hears of it: one that cannot be recorded would be
        // gone at the next start, so it fails instead and nobody is charged.
        if (persistent(*t) && !save()) {
            // The rollback removes only ownership this payment added, and the failed state is not
            // persistent, so the second save writes the file without the payment.
            st.open.pop_back();
            if (nowOwned)
                st.owned.erase(payment.productIdentifier);
            t->transactionState = TransactionFailed;
            t->error = Error{ErrorUnknown, "The payment could not be recorded"};
            st.open.push_back(t);
            // A write whose folder alone could not be synced has put the payment in place all the
            // same: written again without it, the file never delivers a payment reported failed.
            save();
        }
        // Every registered observer is told of the transaction, failed ones included.
        for (PaymentTransactionObserver* o : std::vector<PaymentTransactionObserver*>(st.observers))
            if (isObserver(o))
                o->paymentQueueUpdatedTransactions(PaymentQueue::defaultQueue(), {t});
    });
}

void PaymentQueue::restoreCompletedTransactions() {
    Store& s = loadedStore();
    // A set restore failure takes precedence over the payments-not-allowed message.
    std::string failure = s.restoreFailure;
    if (failure.empty() && !s.paymentsAllowed)
        failure = "Payments are not allowed on this device.";
    unsigned generation = s.generation;
    postMainThreadTask([failure, generation]() {
        Store& st = store();
        if (st.generation != generation)
            return;
        if (!failure.empty()) {
            Error error{ErrorUnknown, failure};
            for (PaymentTransactionObserver* o : std::vector<PaymentTransactionObserver*>(st.observers))
                if (isObserver(o))
                    o->paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue::defaultQueue(), error);
            return;
        }
        // One restored transaction a once-only product owned; one still open from an earlier
        // restore is delivered again in its place.
        std::vector<TransactionPtr> restored;
        // Owned products are walked in map order, sorted by identifier; the inner loop keeps the
        // last open restored transaction for the product.
        for (const auto& o : st.owned) {
            MutableTransaction found;
            for (const MutableTransaction& t : st.open)
                if (t->transactionState == TransactionRestored && t->payment.productIdentifier == o.first)
                    found = t;
            if (!found) {
                found = std::make_shared<Transaction>();
                found->transactionIdentifier = newTransactionId();
                found->transactionState = TransactionRestored;
                found->payment.productIdentifier = o.first;
                auto original = std::make_shared<Transaction>();
                original->transactionIdentifier = o.second;
                original->transactionState = TransactionPurchased;
                original->payment.productIdentifier = o.first;
                found->originalTransaction = original;
                st.open.push_back(found);
            }
            restored.push_back(found);
        }
        // Newly made restored transactions reach the file here; the save's result is not checked.
        if (!restored.empty())
            save();
        for (PaymentTransactionObserver* o : std::vector<PaymentTransactionObserver*>(st.observers)) {
            if (!isObserver(o))
                continue;
            if (!restored.empty())
                o->paymentQueueUpdatedTransactions(PaymentQueue::defaultQueue(), restored);
            // Checked again because the update callback may have removed this observer.
            if (isObserver(o))
                o->paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue::defaultQueue());
        }
    });
}

// Matches by identifier; an unknown identifier is a no-op, and a failed transaction is dropped
// without a save as the file never held it.
void PaymentQueue::finishTransaction(const Transaction& transaction) {
    Store& s = loadedStore();
    for (auto it = s.open.begin(); it != s.open.end(); ++it) {
        if ((*it)->transactionIdentifier != transaction.transactionIdentifier)
            continue;
        if ((*it)->transactionState == TransactionDeferred) {
            Logger::error("[StoreKit] transaction %s is waiting for approval and cannot be finished",
                          transaction.transactionIdentifier.c_str());
            return;
        }
        bool wasSaved = persistent(**it);
        s.open.erase(it);
        if (wasSaved)
            save();
        return;
    }
}

// Includes failed transactions, which live only in memory.
std::vector<TransactionPtr> PaymentQueue::transactions() const {
    Store& s = loadedStore();
    return std::vector<TransactionPtr>(s.open.begin(), s.open.end());
}

// ---- Controls ----

void setPaymentsAllowed(bool allowed) { store().paymentsAllowed = allowed; }
void setQueriesAnswered(bool answered) { store().queriesAnswered = answered; }

void setNextPurchaseOutcome(PurchaseOutcome outcome, int errorCode) {
    store().nextOutcome = outcome;
    store().nextErrorCode = errorCode;
}

void setRestoreFailure(const std::string& text) { store().restoreFailure = text; }

// Each deferred transaction is replaced by a purchased copy with the same identifier; once-only
// ownership keeps its first owner. The save's result is not checked before delivery.
void approveDeferredPayments() {
    Store& s = loadedStore();
    std::vector<Product> products = loadProducts();
    std::vector<TransactionPtr> approved;
    for (MutableTransaction& t : s.open) {
        if (t->transactionState != TransactionDeferred)
            continue;
        // A new object: observers may still hold the deferred one.
        auto bought = std::make_shared<Transaction>(*t);
        bought->transactionState = TransactionPurchased;
        const Product* product = findProduct(products, bought->payment.productIdentifier);
        if (product && product->onceOnly)
            s.owned.emplace(bought->payment.productIdentifier, bought->transactionIdentifier);
        t = bought;
        approved.push_back(bought);
    }
    if (approved.empty())
        return;
    save();
    deliverUpdate(approved);
}

// Product identifiers only, in sorted order.
std::set<std::string> ownedProducts() {
    std::set<std::string> out;
    for (const auto& o : loadedStore().owned)
        out.insert(o.first);
    return out;
}

// Seals the given text with a matching check line, so load accepts it; the loaded store does not
// change until restart() or a change of documents path reloads it.
void writeTransactionFile(const std::string& text) {
    const std::string path = transactionFilePath();
    const std::string bytes = sealed(text);
    if (!writeFileDurably(path, bytes.data(), bytes.size()))
        Logger::error("[StoreKit] could not write the transaction file '%s'", path.c_str());
}

std::string transactionFilePath() {
    std::string path;
    getDocumentsPath(path, kTransactionFile);
    return path;
}

// Resets the controls and drops all observers, then reloads, which bumps the generation and voids
// every queued answer; the product file setting is kept.
void restart() {
    Store& s = store();
    s.paymentsAllowed = true;
    s.queriesAnswered = true;
    s.nextOutcome = PurchaseOutcome::Success;
    s.nextErrorCode = ErrorUnknown;
    s.restoreFailure.clear();
    s.observers.clear();
    load(transactionFilePath());
}

}  // namespace storekit
