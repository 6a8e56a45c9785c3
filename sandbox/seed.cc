/*
 * Fills a mailbox with one demo user's folders, mail, calendar, contacts, tasks and automatic
 * reply, all dated relative to an anchor time. seedMailbox calls the steps in a fixed order:
 * folders first, because messages need their IDs, and tasks last, because they quote flagged
 * messages. One generator with a fixed seed runs through the mail and then the calendar, so
 * adding, dropping or reordering a draw changes everything drawn later. Each mail goes from a
 * weighted choice of a generator function through a Draft to a stored Message.
 */
#include "sandbox/seed.h"

#include <algorithm>
#include <functional>
#include <map>

#include "sandbox/content.h"

namespace velmora::sandbox {
namespace {

// A small deterministic generator (splitmix64): the same mailbox on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a constant and only a scrambled copy is returned, so the sequence
  // depends on nothing but the seed and the number of draws so far.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative n would become
  // a huge unsigned divisor. Working unsigned keeps the remainder from being negative.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Both ends are included: between(1, 3) is 1 + below(3), so 1, 2 or 3.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  // chance(30) holds for the draws 0 to 29. It uses up one draw even at 0 or 100 percent, where
  // the answer is certain.
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    // The list must not be empty. The result is a reference into it, so it lives no longer than
    // the list does.
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }

 private:
  std::uint64_t state_;
};

Person person(const char* name, const char* address, const char* title, const char* company, const char* phone) {
  return Person{name, address, title, company, phone};
}

// The order must match the enum Who, whose values index this list; a person inserted in the middle
// would shift the identity of everyone after. Built on first use, so it doesn't depend on the
// order in which globals are set up.
const std::vector<Person>& staff() {
  static const std::vector<Person> kStaff = {
      person("Priya Raman", "priya.raman@larkspur.example", "Engineering Manager", "Larkspur Labs", "+1 555 0101"),
      person("Marcus Bell", "marcus.bell@larkspur.example", "Product Designer", "Larkspur Labs", "+1 555 0102"),
      person("Sofia Lindqvist", "sofia.lindqvist@larkspur.example", "Finance Partner", "Larkspur Labs", "+1 555 0103"),
      person("Tomás Herrera", "tomas.herrera@larkspur.example", "Head of Sales", "Larkspur Labs", "+1 555 0104"),
      person("Aiko Tanaka", "aiko.tanaka@larkspur.example", "Senior Engineer", "Larkspur Labs", "+1 555 0105"),
      person("Ben Okafor", "ben.okafor@larkspur.example", "Site Reliability Engineer", "Larkspur Labs", "+1 555 0106"),
      person("Chloe Martin", "chloe.martin@larkspur.example", "People Partner", "Larkspur Labs", "+1 555 0107"),
      person("Ravi Shah", "ravi.shah@larkspur.example", "IT Administrator", "Larkspur Labs", "+1 555 0108"),
      person("Elena Petrova", "elena.petrova@larkspur.example", "Customer Success Manager", "Larkspur Labs", "+1 555 0109"),
      person("Jonas Weber", "jonas.weber@larkspur.example", "Platform Engineer", "Larkspur Labs", "+1 555 0110"),
      person("Grace Liu", "grace.liu@larkspur.example", "Legal Counsel", "Larkspur Labs", "+1 555 0111"),
  };
  return kStaff;
}

// Positions in staff(). Meeting uses them as plain ints next to its negative markers.
enum Who { kPriya, kMarcus, kSofia, kTomas, kAiko, kBen, kChloe, kRavi, kElena, kJonas, kGrace };

Address addr(const Person& p) { return Address{p.name, p.address}; }
Address addr(Who w) { return addr(staff()[w]); }
Address addr(const char* name, const char* address) { return Address{name, address}; }

const Address kOlivia{"Olivia Grant", "olivia.grant@brightwater.example"};
const Address kHannah{"Hannah Cole", "hannah.cole@orchardvale.example"};
const Address kBilling{"Northpeak Cloud Billing", "billing@northpeak.example"};
const Address kExpenses{"Expense Desk", "expenses@larkspur.example"};
const Address kIt{"Larkspur IT", "it-noreply@larkspur.example"};
const Address kBuildBot{"BuildBot", "buildbot@larkspur.example"};
const Address kWeeklyByte{"The Weekly Byte", "news@weeklybyte.example"};
const Address kDesignDigest{"Design Digest", "digest@designdigest.example"};
const Address kTrailhead{"Trailhead Outfitters", "deals@trailhead.example"};
const Address kSkyLine{"SkyLine Air", "bookings@skylineair.example"};

// Cuts at the first space. A name without one comes back whole, since find then gives npos and
// substr takes everything.
std::string firstName(const Address& a) { return a.name.substr(0, a.name.find(' ')); }

std::string signOff(const Address& from) { return "\n\nThanks,\n" + firstName(from); }

FileAttachment file(const std::string& name, const std::string& type, std::string bytes) {
  FileAttachment a;
  a.name = name;
  a.contentType = type;
  // The bytes sit behind a shared pointer to const, so copying an attachment from a Draft into a
  // Message shares them instead of duplicating them.
  a.content = std::make_shared<const std::string>(std::move(bytes));
  return a;
}

const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};

std::string monthName(Seconds t) {
  int y;
  unsigned m, d;
  // t counts seconds from the epoch, so dividing by kDay gives the day number civilFromDays takes;
  // months come back as 1 to 12, hence the - 1 below.
  civilFromDays(t / kDay, y, m, d);
  return kMonths[m - 1];
}

// Formats a non-negative amount of cents: 482350 becomes whole "4823" with rest 50, then
// "$4,823.50".
std::string money(int cents) {
  std::string whole = std::to_string(cents / 100);
  // Works from right to left, so a comma already placed doesn't shift the positions still to come:
  // "1234567" becomes "1234,567" and then "1,234,567".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(whole.begin() + i, ',');
  // A rest below 10 needs its leading zero: 100005 cents is "$1,000.05".
  const int rest = cents % 100;
  return "$" + whole + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// One seeded message before it is stored: where it goes and what it says.
struct Draft {
  Address from;
  std::vector<Address> to;
  std::vector<Address> cc;
  std::string subject;
  std::string body;
  // Whether body is HTML; otherwise it is plain text with line feeds.
  bool html = false;
  std::vector<FileAttachment> attachments;
  std::vector<std::string> categories;
  std::string importance = "normal";
  // A key of the map that seedFolders fills, not a folder ID or a display name.
  std::string folder = "inbox";  // folder key, see seedMailbox
  // Applies only when folder names something other than the inbox; for the inbox no draw is made.
  int folderChance = 100;        // percent of such messages filed there rather than in the inbox
};

using Kind = std::function<Draft(Rng&, int, Seconds)>;

Address me() { return Address{"Dana Whitfield", kDemoUser}; }

// One of four mails about the same project, each with its own sender. The message number n varies
// the sprint and version numbers without using up draws.
Draft atlasUpdate(Rng& r, int n, Seconds) {
  Draft d;
  d.to = {me(), addr(kPriya)};
  d.folder = "atlas";
  d.folderChance = 55;
  switch (r.below(4)) {
    case 0:
      d.from = addr(kAiko);
      // n % 9 keeps the sprint between 20 and 28; n = 12 gives 23.
      d.subject = "Atlas sprint " + std::to_string(20 + n % 9) + " summary";
      d.body = "Hi all,\n\nHere is where Atlas stands at the end of the sprint:\n\n- Search API: merged and behind "
               "the atlas-search flag\n- Export to CSV: in review, two comments left\n- Latency p95 is down to 180 ms "
               "on the staging cluster\n\nNext sprint we pick up the permissions model and the audit log." +
               signOff(d.from);
      d.categories = {"Project Atlas"};
      break;
    case 1:
      d.from = addr(kMarcus);
      d.subject = "Atlas design review: wireframes v" + std::to_string(2 + n % 5);
      d.body = "Hi Dana,\n\nAttached are the updated wireframes for the onboarding flow. The main change is the "
               "shorter first step; the workspace name now comes later.\n\nCould you look before Thursday's "
               "review?" + signOff(d.from);
      // The version is worked out from n as in the subject, so the file name matches it: n = 7
      // gives v4 in both.
      d.attachments.push_back(
          file("atlas-onboarding-v" + std::to_string(2 + n % 5) + ".png", "image/png", makePng(96, 64, static_cast<unsigned>(n))));
      d.categories = {"Project Atlas"};
      break;
    case 2:
      d.from = addr(kJonas);
      d.subject = "Atlas load test results";
      d.body = "The load test against the release candidate finished overnight. Numbers are in the attached CSV; "
               "throughput held at 2,400 requests per second with no errors above the 99.9th percentile." +
               signOff(d.from);
      d.attachments.push_back(file("atlas-loadtest.csv", "text/csv",
                                   "minute,requests,errors,p50_ms,p95_ms,p99_ms\n1,2380,0,41,172,240\n2,2411,0,40,169,"
                                   "236\n3,2398,1,42,181,251\n4,2405,0,41,176,244\n5,2417,0,39,168,229\n"));
      break;
    default:
      d.from = addr(kPriya);
      d.subject = "Atlas: API review notes";
      d.body = "Notes from today's API review:\n\n1. Pagination: keep the next link absolute.\n2. Errors: one "
               "shape everywhere, with a code and a message.\n3. Rate limits: document Retry-After.\n\nAiko owns "
               "1 and 2, Jonas owns 3." + signOff(d.from);
      d.categories = {"Project Atlas"};
  }
  return d;
}

// Routine status mails in 60 percent of the cases, otherwise an incident report of high importance
// with notes attached.
Draft beaconUpdate(Rng& r, int n, Seconds) {
  Draft d;
  d.from = addr(kBen);
  d.to = {me()};
  d.cc = {addr(kPriya)};
  d.folder = "beacon";
  d.folderChance = 60;
  if (r.chance(60)) {
    // Weeks run from 1 to 12. The share of workspaces goes up in steps of 7 from 20 to 83 percent
    // and starts again: n = 3 gives week 4 and 41 percent.
    d.subject = "Beacon rollout status, week " + std::to_string(1 + n % 12);
    d.body = "Beacon is now live for " + std::to_string(20 + (n * 7) % 70) +
             "% of workspaces. No alerts fired this week; the error budget stands at 92%.\n\nNext: the EU region "
             "on Tuesday." + signOff(d.from);
  } else {
    d.subject = "Beacon incident follow-up";
    d.importance = "high";
    d.body = "Summary of yesterday's incident: a misconfigured health check took two Beacon nodes out of "
             "rotation for 14 minutes. Customers saw slower responses, no errors.\n\nThe timeline and action "
             "items are in the attached notes." + signOff(d.from);
    d.attachments.push_back(file("incident-notes.txt", "text/plain",
                                 "Incident notes\n==============\n09:12 health check deployed\n09:15 two nodes "
                                 "drained\n09:26 alert fired\n09:29 rollback complete\n\nActions:\n- add a canary for "
                                 "health checks (Ben)\n- alert on drained nodes (Jonas)\n"));
  }
  return d;
}

Draft invoice(Rng& r, int n, Seconds when) {
  Draft d;
  d.from = kBilling;
  d.to = {me()};
  // Steps of 7 make the number unique for each message: n = 3 gives INV-48231. The subject, the
  // body and the file name all use this one string.
  const std::string number = "INV-" + std::to_string(48210 + n * 7);
  // Between $1,200.00 and $5,199.99. Drawn once and kept, so that body and PDF state the same
  // amount.
  const int cents = 120000 + r.below(400000);
  d.subject = "Invoice " + number + " from Northpeak Cloud";
  d.html = true;
  d.body = "<html><body><p>Hello Larkspur Labs,</p><p>Your invoice <b>" + number + "</b> for " + monthName(when) +
           " is ready. Amount due: <b>" + money(cents) +
           "</b>, payable within 30 days.</p><p>The invoice is attached as a PDF.</p><p>Northpeak Cloud "
           "Billing</p></body></html>";
  // The support plan is what remains after 70 percent, not a separate 30 percent, so the two parts
  // add up to the total despite integer division: 120001 cents split into 84000 and 36001.
  d.attachments.push_back(file(number + ".pdf", "application/pdf",
                               makePdf("Northpeak Cloud - Invoice " + number,
                                       {"Bill to: Larkspur Labs, Accounts Payable", "Period: " + monthName(when),
                                        "Compute and storage: " + money(cents * 7 / 10),
                                        "Support plan: " + money(cents - cents * 7 / 10), "Total due: " + money(cents),
                                        "Payment terms: 30 days"})));
  d.categories = {"Finance"};
  d.folder = "receipts";
  d.folderChance = 60;
  return d;
}

Draft expense(Rng& r, int n, Seconds) {
  Draft d;
  d.from = kExpenses;
  d.to = {me()};
  const std::string number = "EXP-" + std::to_string(7301 + n);
  // Only an approved report draws an amount, from $20.00 to $619.99, so the two branches use up
  // different numbers of draws.
  if (r.chance(70)) {
    d.subject = "Expense report " + number + " approved";
    d.body = "Your expense report " + number + " (" + money(2000 + r.below(60000)) +
             ") was approved and will be paid with the next payroll run.";
  } else {
    d.subject = "Expense report " + number + ": receipts missing";
    d.importance = "high";
    d.body = "Your expense report " + number + " is on hold: two receipts are missing (taxi, hotel). Please "
             "attach them within 5 working days.";
  }
  d.folder = "receipts";
  d.folderChance = 40;
  return d;
}

Draft followUp(Rng& r, int, Seconds) {
  static const std::vector<std::string> kMeetings = {"Quarterly planning", "Brightwater pilot sync",
                                                     "Ops review", "Hiring sync", "Roadmap workshop"};
  Draft d;
  // The temporary list lives until the end of the whole expression, long enough for addr to build
  // its copy from the reference pick returns.
  d.from = addr(r.pick(std::vector<Who>{kPriya, kTomas, kElena}));
  d.to = {me(), addr(kMarcus), addr(kAiko)};
  // Kept by itself because subject, body and attachment all have to name the same meeting.
  const std::string meeting = r.pick(kMeetings);
  d.subject = "Follow-up: " + meeting;
  d.body = "Thanks for joining the " + meeting + ". Action items are attached; please reply if I missed "
           "anything.\n\nNext session is in two weeks, same time." + signOff(d.from);
  d.attachments.push_back(file("action-items.txt", "text/plain",
                               meeting + " - action items\n\n[ ] Dana: update the capacity plan\n[ ] Marcus: share "
                                         "the revised mock-ups\n[ ] Aiko: estimate the export work\n[x] Priya: book "
                                         "the next session\n"));
  return d;
}

Draft brightwater(Rng& r, int, Seconds) {
  static const std::vector<std::string> kSubjects = {"Brightwater pilot: timeline questions",
                                                     "Data export for the pilot", "Pilot kickoff agenda",
                                                     "Security questionnaire"};
  Draft d;
  d.from = kOlivia;
  d.to = {me()};
  d.cc = {addr(kElena)};
  // There are only four subjects, so these mails fall into at most four conversations, as
  // conversationFor derives the ID from the subject.
  d.subject = r.pick(kSubjects);
  d.html = true;
  d.body = "<html><body><p>Hi Dana,</p><p>Thank you for the call last week. Our clinical team asked two "
           "things:</p><ol><li>Can the pilot start on the first of next month?</li><li>Which data leaves our "
           "network, and is it encrypted at rest?</li></ol><p>Could you send answers by Friday?</p><p>Best "
           "regards,<br>Olivia Grant<br>Director of Digital Health, Brightwater Health</p></body></html>";
  d.categories = {"Clients"};
  d.folder = "brightwater";
  d.folderChance = 45;
  return d;
}

Draft orchard(Rng& r, int n, Seconds) {
  Draft d;
  d.from = kHannah;
  d.to = {me(), addr(kTomas)};
  // The quarter follows n and stays between 1 and 4; subject and file name share it.
  const int quarter = 1 + n % 4;
  d.subject = "Orchard & Vale renewal: Q" + std::to_string(quarter) + " proposal";
  d.body = "Hello Dana, hello Tomás,\n\nPlease find our counter-proposal for the renewal attached. We would like "
           "to move to annual billing and add 40 seats.\n\nKind regards,\nHannah Cole\nProcurement Lead, Orchard & "
           "Vale";
  d.attachments.push_back(file("orchard-vale-renewal-q" + std::to_string(quarter) + ".pdf", "application/pdf",
                               makePdf("Orchard & Vale - Renewal proposal",
                                       {"Seats: 240 (+40)", "Billing: annual", "Price per seat: $18.50",
                                        "Start: next quarter", "Contact: hannah.cole@orchardvale.example"})));
  if (r.chance(30)) d.importance = "high";
  d.categories = {"Clients"};
  d.folder = "orchard";
  d.folderChance = 50;
  return d;
}

Draft people(Rng& r, int, Seconds when) {
  Draft d;
  d.from = addr(kChloe);
  // Sent to a distribution list, so the user is not among the named recipients.
  d.to = {Address{"All Staff", "all-staff@larkspur.example"}};
  switch (r.below(3)) {
    case 0:
      // The deadline is nine days after the mail itself, which keeps it plausible for any anchor.
      // Subject and body compute the same date.
      d.subject = "Reminder: benefits enrollment closes " + isoDate(when + 9 * kDay);
      d.body = "Hi everyone,\n\nBenefits enrollment closes on " + isoDate(when + 9 * kDay) +
               ". If you want to change your plan, do it in the HR portal before then." + signOff(d.from);
      break;
    case 1:
      d.subject = "Team offsite: save the date";
      d.body = "We will meet in Lisbon for two days of planning and a lot of good food. Details follow; for now, "
               "please keep the dates free." + signOff(d.from);
      break;
    default:
      d.subject = "Welcome our new teammates";
      d.body = "Please welcome Noor (Engineering) and Felix (Sales), who start on Monday. Say hi in the kitchen!" +
               signOff(d.from);
  }
  return d;
}

// Notices from an automatic sender. Its address contains "noreply", which seedMessages checks so
// that the user doesn't answer them.
Draft itNotice(Rng& r, int, Seconds) {
  Draft d;
  d.from = kIt;
  d.to = {me()};
  switch (r.below(3)) {
    case 0:
      d.subject = "Scheduled maintenance on Saturday";
      d.body = "The VPN and the build servers will be unavailable on Saturday from 06:00 to 10:00 UTC while we "
               "upgrade the network. No action is needed.";
      break;
    case 1:
      d.subject = "Your password expires in 7 days";
      d.importance = "high";
      d.body = "Your Larkspur password expires in 7 days. Change it at https://id.larkspur.example/password.";
      break;
    default:
      d.subject = "New VPN client available";
      d.body = "Version 5.2 of the VPN client is available in the software centre. It fixes the reconnect issue "
               "on sleep.";
  }
  return d;
}

Draft build(Rng& r, int n, Seconds) {
  Draft d;
  d.from = kBuildBot;
  d.to = {Address{"Atlas Engineering", "atlas-eng@larkspur.example"}};
  // Decided once: subject, body and importance must agree on the result of the build.
  const bool failed = r.chance(30);
  d.subject = "[BuildBot] atlas-api main #" + std::to_string(1800 + n) + (failed ? " failed" : " passed");
  d.body = failed ? "Build #" + std::to_string(1800 + n) + " failed in stage integration-tests.\n\n  FAIL "
                        "export/csv_test.go: TestLargeExport (timeout after 60s)\n\nCommit: 4f2a9c1 by aiko.tanaka"
                  : "Build #" + std::to_string(1800 + n) + " passed: 1,284 tests in 6m12s.";
  if (failed) d.importance = "high";
  return d;
}

Draft newsletter(Rng& r, int n, Seconds) {
  Draft d;
  // The sender is set in each case of the switch below, so a new case has to set it too.
  d.to = {me()};
  d.html = true;
  d.folder = "newsletters";
  d.folderChance = 65;
  switch (r.below(3)) {
    case 0:
      d.from = kWeeklyByte;
      d.subject = "The Weekly Byte #" + std::to_string(212 + n % 40) + ": databases, Rust and burnout";
      d.body = "<html><body><h1>The Weekly Byte</h1><p>This week: why your database needs fewer indexes, a "
               "gentle tour of Rust's borrow checker, and how teams avoid on-call burnout.</p><p><a "
               "href=\"https://weeklybyte.example/unsubscribe\">Unsubscribe</a></p></body></html>";
      break;
    case 1:
      d.from = kDesignDigest;
      d.subject = "Design Digest: typography that scales";
      d.body = "<html><body><h2>Design Digest</h2><p>Fluid type scales, variable fonts and the return of "
               "serifs in product UI.</p></body></html>";
      break;
    default:
      d.from = kTrailhead;
      d.subject = "Weekend sale: 30% off tents and packs";
      d.body = "<html><body><h1>30% off this weekend</h1><p>Tents, packs and sleeping bags. Use code TRAIL30 "
               "at checkout.</p></body></html>";
  }
  return d;
}

Draft travel(Rng& r, int n, Seconds when) {
  Draft d;
  d.from = kSkyLine;
  d.to = {me()};
  static const char* kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string pnr;
  for (int i = 0; i < 6; ++i) pnr += kLetters[r.below(24)];
  d.subject = "Your booking confirmation " + pnr;
  d.body = "Thank you for flying SkyLine Air. Your itinerary is attached.\n\nBooking reference: " + pnr +
           "\nFlight SL " + std::to_string(400 + n % 500) + ", departing " + isoDate(when + 12 * kDay) + ".";
  // The flight number and the date repeat the expressions of the body and have to be changed
  // together with them.
  d.attachments.push_back(file("itinerary-" + pnr + ".pdf", "application/pdf",
                               makePdf("SkyLine Air - Itinerary " + pnr,
                                       {"Passenger: Dana Whitfield", "Flight: SL " + std::to_string(400 + n % 500),
                                        "Date: " + isoDate(when + 12 * kDay), "From: Boston (BOS) 08:40",
                                        "To: Lisbon (LIS) 20:15", "Seat: 14C"})));
  d.categories = {"Travel"};
  return d;
}

Draft report(Rng& r, int, Seconds when) {
  Draft d;
  d.from = addr(kSofia);
  d.to = {me(), addr(kPriya), addr(kTomas)};
  // Ten days back, so a mail from the start of a month reports on the month before: on 3 May the
  // date is 23 April.
  const std::string month = monthName(when - 10 * kDay);
  d.subject = "Monthly metrics: " + month;
  d.body = "Hi all,\n\nThe metrics for " + month + " are attached, as a CSV for your own charts and as a PDF "
           "summary. Revenue is up 4% on the month; churn is flat." + signOff(d.from);
  d.attachments.push_back(file("metrics-" + month + ".csv", "text/csv",
                               "metric,value,change\nrevenue_usd,482300,+4.1%\nactive_workspaces,1294,+2.3%\nchurn,1.8%,"
                               "0.0pp\nnps,47,+3\n"));
  d.attachments.push_back(file("metrics-" + month + ".pdf", "application/pdf",
                               makePdf("Larkspur Labs - Metrics for " + month,
                                       {"Revenue: $482,300 (+4.1%)", "Active workspaces: 1,294 (+2.3%)",
                                        "Churn: 1.8% (flat)", "NPS: 47 (+3)"})));
  d.categories = {"Finance"};
  if (r.chance(50)) d.importance = "high";
  return d;
}

Draft social(Rng& r, int, Seconds) {
  static const std::vector<std::pair<std::string, std::string>> kNotes = {
      {"Lunch on Thursday?", "Want to try the new ramen place on Thursday? 12:30?"},
      {"Coffee chat?", "I'd love to hear how the Brightwater pilot is going. Coffee this week?"},
      {"Book club pick for next month", "Voting is open: 'The Phoenix Project' or 'Team Topologies'?"},
      {"Photos from the hike", "Uploaded the photos from Saturday to the shared drive. Great day!"}};
  Draft d;
  // The list is limited to people whose tone suits the notes; firstName then signs with the sender
  // drawn here.
  d.from = addr(r.pick(std::vector<Who>{kMarcus, kGrace, kJonas, kElena}));
  d.to = {me()};
  const auto& note = r.pick(kNotes);
  d.subject = note.first;
  d.body = note.second + "\n\n" + firstName(d.from);
  return d;
}

// Fixed text that uses neither the generator nor n, so repeated mails of this kind differ only in
// what seedMessages adds, such as time and folder.
Draft legal(Rng&, int, Seconds) {
  Draft d;
  d.from = addr(kGrace);
  d.to = {me(), addr(kTomas)};
  d.subject = "Contract redlines for Orchard & Vale";
  d.importance = "high";
  d.body = "Attached are my redlines on the Orchard & Vale master agreement. Two points need a business "
           "decision: the liability cap and the data residency clause." + signOff(d.from);
  d.attachments.push_back(file("orchard-vale-msa-redlines.pdf", "application/pdf",
                               makePdf("Master Services Agreement - Redlines",
                                       {"Clause 9.2: liability cap at 12 months of fees (proposed)",
                                        "Clause 11.4: data stays in the EU region",
                                        "Clause 14: 60 days' notice for termination"})));
  d.categories = {"Clients"};
  return d;
}

Draft junk(Rng& r, int, Seconds) {
  Draft d;
  d.to = {me()};
  // folderChance stays at 100, so junk never lands in the inbox and is not archived either.
  d.folder = "junkemail";
  if (r.chance(50)) {
    d.from = addr("Prize Center", "claims@prize-center.example");
    d.subject = "Congratulations! You have won a $1,000 gift card";
    d.body = "Click here to claim your prize before midnight!";
  } else {
    d.from = addr("Account Security", "security@acc0unt-verify.example");
    d.subject = "Unusual sign-in activity";
    d.body = "We detected unusual activity. Verify your account within 24 hours or it will be suspended.";
  }
  return d;
}

struct Weighted {
  // Relative to the sum of all weights, not a percentage; the list below adds up to 105.
  int weight;
  Kind kind;
};

const std::vector<Weighted>& kinds() {
  static const std::vector<Weighted> kKinds = {
      {16, atlasUpdate}, {9, beaconUpdate}, {7, invoice}, {5, expense}, {7, followUp}, {7, brightwater},
      {5, orchard},      {5, people},       {5, itNotice}, {10, build}, {14, newsletter}, {2, travel},
      {3, report},       {6, social},       {2, legal},    {2, junk},
  };
  return kKinds;
}

// Draws a number below the total and walks the list, subtracting weights until it falls inside
// one. With x = 20 the first kind takes 16, and the remaining 4 is below 9, so the second kind is
// chosen.
const Kind& pickKind(Rng& r) {
  int total = 0;
  for (const auto& k : kinds()) total += k.weight;
  int x = r.below(total);
  for (const auto& k : kinds()) {
    if (x < k.weight) return k.kind;
    x -= k.weight;
  }
  // Not reached while all weights are positive, since x is below their sum; it gives the function
  // a result on every path.
  return kinds().front().kind;
}

// Derives the ID from the subject without its reply and forward prefixes, so that separately
// generated mails on one subject share a conversation. The draft that answers the client's
// timeline question joins that client's thread this way.
std::string conversationFor(const std::string& subject) {
  std::string base = subject;
  for (const char* prefix : {"RE: ", "FW: "}) {
    while (base.rfind(prefix, 0) == 0) base = base.substr(4);
  }
  std::uint64_t h = 1469598103934665603ULL;
  for (const unsigned char c : base) h = (h ^ c) * 1099511628211ULL;
  static const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id = "AAQkAGI2";
  // Each character takes six bits of the hash, and the shift moves by four, so neighbours overlap.
  // The remainder by 60 keeps the shift at 56 or less: the last character, i = 15, starts at 0
  // again.
  for (int i = 0; i < 16; ++i) id += kB64[(h >> ((i * 4) % 60)) & 63];
  return id + "AQAQA=";
}

// Turns a Draft into a message of the given folder. All its times follow from received, with
// sending set 20 seconds earlier.
Message stored(const Draft& d, Seconds received, const std::string& folderId, bool isRead) {
  Message m;
  m.folderId = folderId;
  m.subject = d.subject;
  m.body = d.body;
  m.html = d.html;
  m.from = d.from;
  m.to = d.to;
  m.cc = d.cc;
  m.received = received;
  m.sent = received - 20;
  m.created = m.modified = received;
  m.isRead = isRead;
  m.categories = d.categories;
  m.importance = d.importance;
  m.attachments = d.attachments;
  // The attachments are this message's own copies, so dating them doesn't touch the Draft; only
  // their bytes are shared.
  for (auto& a : m.attachments) a.modified = received;
  m.conversationId = conversationFor(d.subject);
  return m;
}

// Creates each parent before its children, because the children need its ID. Looking up a missing
// key in ids would quietly insert an empty string, so the keys must match those the Drafts use.
void seedFolders(Mailbox& box, std::map<std::string, std::string>& ids) {
  Folder& root = box.addFolder("", "Top of Information Store", "msgfolderroot");
  // The ID is copied at once, so nothing depends on the reference after more folders have been
  // added.
  ids["root"] = root.id;
  const std::pair<const char*, const char*> kWellKnown[] = {
      {"inbox", "Inbox"},         {"drafts", "Drafts"},           {"sentitems", "Sent Items"},
      {"deleteditems", "Deleted Items"}, {"junkemail", "Junk Email"}, {"archive", "Archive"},
      {"outbox", "Outbox"}};
  for (const auto& [key, name] : kWellKnown) ids[key] = box.addFolder(ids["root"], name, key).id;
  ids["projects"] = box.addFolder(ids["inbox"], "Projects").id;
  ids["atlas"] = box.addFolder(ids["projects"], "Atlas").id;
  ids["beacon"] = box.addFolder(ids["projects"], "Beacon").id;
  ids["receipts"] = box.addFolder(ids["inbox"], "Receipts").id;
  ids["newsletters"] = box.addFolder(ids["root"], "Newsletters").id;
  ids["clients"] = box.addFolder(ids["root"], "Clients").id;
  ids["brightwater"] = box.addFolder(ids["clients"], "Brightwater Health").id;
  ids["orchard"] = box.addFolder(ids["clients"], "Orchard & Vale").id;
}

// Walks back in time from just before the anchor, so n = 0 is the newest mail and age grows with
// n. Then come the user's replies to some of these and a few unfinished drafts.
void seedMessages(Mailbox& box, Rng& r, Seconds anchor, std::map<std::string, std::string>& ids) {
  constexpr int kReceived = 300;
  Seconds t = anchor - 11 * kMinute;
  // Pointers to stored messages, kept while more are added, so this relies on addMessage leaving
  // earlier messages where they are.
  std::vector<Message*> answerable;
  for (int n = 0; n < kReceived; ++n) {
    const Draft d = pickKind(r)(r, n, t);
    const Seconds age = anchor - t;
    // Older mail is more likely read: 30 percent within a day, 65 within three days, 96 after
    // that. Just one of the three draws is made for each message.
    const bool isRead = age < kDay ? r.chance(30) : age < 3 * kDay ? r.chance(65) : r.chance(96);
    // The chance is drawn only for mail with a folder of its own; if it fails, the mail stays in
    // the inbox.
    std::string folder = d.folder != "inbox" && r.chance(d.folderChance) ? d.folder : "inbox";
    // Close to half of what is still in the inbox after 30 days moves to the archive.
    if (folder == "inbox" && age > 30 * kDay && d.folder != "junkemail" && r.chance(45)) folder = "archive";
    // Comes last and overrides the earlier choice, so an old newsletter may be deleted from its
    // own folder, the inbox or the archive.
    if (d.folder == "newsletters" && age > 20 * kDay && r.chance(15)) folder = "deleteditems";
    // Deleted mail always counts as read, whatever was drawn before.
    Message& m = box.addMessage(stored(d, t, ids[folder], isRead || folder == "deleteditems"));
    // Flags the messages 3, 14, 25 and so on, 27 of the 300, without a draw. seedMailbox later
    // collects them for the task list.
    if (n % 11 == 3) m.flagStatus = "flagged";
    // Only colleagues and the two client contacts can get an answer. The automatic senders share
    // the organisation's domain, so they have to be excluded by address.
    if (d.from.address.find("@larkspur.example") != std::string::npos || d.from.address == kOlivia.address ||
        d.from.address == kHannah.address) {
      if (d.from.address.find("noreply") == std::string::npos && d.from.address != kBuildBot.address &&
          d.from.address != kExpenses.address && age > 2 * kHour) {
        answerable.push_back(&m);
      }
    }
    // Mail arrives in bursts during the day and rarely at night.
    t -= static_cast<Seconds>(r.between(8, 330)) * kMinute;
  }

  // The user's replies, in Sent Items.
  static const std::vector<std::string> kReplies = {
      "Thanks, that works for me.", "Looks good. Let's go ahead.", "Thanks! I'll review it before the meeting.",
      "Can we talk about this tomorrow morning?", "Done, see the updated plan.", "Great news, thank you all."};
  // Every second candidate, starting with the newest, and no more than 45 replies in all.
  for (size_t i = 0; i < answerable.size() && i < 90; i += 2) {
    const Message& original = *answerable[i];
    Message reply;
    reply.folderId = ids["sentitems"];
    reply.subject = "RE: " + original.subject;
    reply.body = r.pick(kReplies) + "\n\nDana";
    reply.from = me();
    // from is optional in a message; stored() has set it for each one collected here.
    reply.to = {*original.from};
    // An answer comes 15 to 240 minutes after the mail but no later than two minutes before the
    // anchor. For a mail three hours old a delay of 240 minutes would lie an hour in the future,
    // so it is cut back.
    reply.received = reply.sent = reply.created = reply.modified =
        std::min(anchor - 2 * kMinute, original.received + r.between(15, 240) * kMinute);
    reply.isRead = true;
    // Copied rather than derived again, which ties the reply to its thread whatever the subject
    // looks like.
    reply.conversationId = original.conversationId;
    box.addMessage(std::move(reply));
  }

  // A few drafts in progress.
  const std::vector<std::tuple<std::string, Address, std::string>> kDrafts = {
      {"Q3 planning notes", addr(kPriya), "Rough notes for Q3:\n\n- hire two engineers for Atlas\n- "},
      {"RE: Brightwater pilot: timeline questions", kOlivia,
       "Hi Olivia,\n\nThe first of next month works for us. On your second question: "},
      {"Offsite ideas", addr(kChloe), "A few ideas for the offsite: a river walk, a cooking class, "}};
  // The drafts are spaced 26 hours apart, so they date from 5, 31 and 57 hours before the anchor.
  Seconds when = anchor - 5 * kHour;
  for (const auto& [subject, to, body] : kDrafts) {
    Message draft;
    draft.folderId = ids["drafts"];
    draft.subject = subject;
    draft.body = body;
    draft.to = {to};
    // from is left unset, as a draft has not been sent by anyone yet.
    draft.isDraft = true;
    draft.isRead = true;
    draft.received = draft.sent = draft.created = draft.modified = when;
    draft.conversationId = conversationFor(subject);
    box.addMessage(std::move(draft));
    when -= 26 * kHour;
  }
}

// ---- calendar

struct Meeting {
  // A template without a date; eventFrom turns it into an event at a given start.
  const char* subject;
  int organizer;  // index into staff(), or -1 for the user
  int minutes;
  const char* location;
  std::vector<int> attendees;  // staff indices; -2 = Olivia (external)
  bool online;
};

// seedCalendar draws from this list by position and also takes entry 3 for the cancelled demo, so
// reordering the list changes that event as well.
const std::vector<Meeting>& meetings() {
  static const std::vector<Meeting> kMeetings = {
      {"1:1 Dana / Priya", kPriya, 30, "Priya's office", {}, false},
      {"Atlas design review", kMarcus, 60, "Room Fjord", {kAiko, kPriya, kJonas}, true},
      {"Brightwater pilot sync", -1, 45, "", {-2, kElena}, true},
      {"Orchard & Vale renewal call", kTomas, 30, "", {kGrace}, true},
      {"Quarterly planning", kPriya, 90, "Room Delta", {kMarcus, kSofia, kTomas, kAiko}, false},
      {"Lunch & learn: observability", kJonas, 60, "Kitchen", {kBen, kAiko, kMarcus}, false},
      {"Interview: Senior Engineer", kChloe, 60, "Room Atoll", {kAiko}, true},
      {"Budget review", kSofia, 45, "Room Delta", {kPriya}, false},
      {"Beacon incident retro", kBen, 45, "", {kJonas, kPriya}, true},
      {"Ops weekly", -1, 30, "Room Fjord", {kBen, kJonas, kRavi}, false},
  };
  return kMeetings;
}

// Builds one event from a template. Whether start lies before the anchor decides how it looks:
// past meetings are answered by everyone, upcoming ones get a mix of answers. It draws from the
// generator, so the number of attendees affects what follows.
Event eventFrom(Mailbox& box, const Meeting& mt, Seconds start, Seconds anchor, Rng& r) {
  Event e;
  e.id = box.newId('E');
  e.subject = mt.subject;
  e.start = start;
  e.end = start + mt.minutes * kMinute;
  e.location = mt.location;
  e.isOnlineMeeting = mt.online;
  // A room number from 400000 to 899999, drawn for online meetings only.
  if (mt.online) e.onlineMeetingUrl = "https://meet.larkspur.example/j/" + std::to_string(400000 + r.below(500000));
  // Two to ten days before the earlier of start and anchor, so that even a meeting far ahead was
  // created in the past.
  e.created = e.modified = std::min(start, anchor) - r.between(2, 10) * kDay;
  e.body = std::string("Agenda for ") + mt.subject + ":\n\n1. Status\n2. Risks\n3. Next steps";
  const bool mine = mt.organizer == -1;
  e.organizer = mine ? me() : addr(static_cast<Who>(mt.organizer));
  e.isOrganizer = mine;
  auto attendee = [&](const Address& a) {
    Attendee x;
    x.email = a;
    // Past meetings take "accepted" without a draw. For upcoming ones 60 percent accept, and the
    // rest split evenly between tentative and no answer, about 20 percent each.
    x.response = start < anchor || r.chance(60) ? "accepted" : r.chance(50) ? "tentativelyAccepted" : "none";
    if (x.response != "none") x.responseTime = e.created + kHour;
    e.attendees.push_back(x);
  };
  // The user is listed as an attendee only of other people's meetings; the organizer is not
  // repeated among the attendees.
  if (!mine) attendee(me());
  // -2 has to be caught before the cast, as it is no position in staff().
  for (const int who : mt.attendees) attendee(who == -2 ? kOlivia : addr(static_cast<Who>(who)));
  if (mine) {
    e.response = "organizer";
  } else {
    // Past meetings were answered; some upcoming invitations still wait for an answer.
    const int roll = r.below(100);
    // For upcoming meetings a roll of 0 to 39 means no answer, 40 to 54 tentative and 55 to 99
    // accepted. The roll is drawn for past meetings too, though it has no effect there.
    e.response = start < anchor ? "accepted" : roll < 40 ? "notResponded" : roll < 55 ? "tentativelyAccepted" : "accepted";
    if (e.response != "notResponded") e.responseTime = e.created + 2 * kHour;
    // Unanswered invitations show as tentative, so free/busy answers treat them as weaker than
    // accepted ones.
    e.showAs = e.response == "accepted" ? "busy" : "tentative";
    // The user's own entry got a separate random answer in the lambda above. It is overwritten so
    // that the attendee list agrees with the event's response.
    for (auto& a : e.attendees) {
      if (a.email.address == kDemoUser) {
        a.response = e.response == "notResponded" ? "none" : e.response;
        a.responseTime = e.responseTime;
      }
    }
  }
  return e;
}

// Covers the 15 days from a week before the anchor's day to a week after, then adds three special
// events and sorts the whole calendar.
void seedCalendar(Mailbox& box, Rng& r, Seconds anchor) {
  const Seconds today = dayStart(anchor);
  // Possible starts, leaving 12:00 free for lunch. The number 6 in the draws and remainders below
  // is the length of this array.
  const Seconds slots[] = {10 * kHour, 11 * kHour, 13 * kHour, 14 * kHour, 15 * kHour, 16 * kHour};
  for (int offset = -7; offset <= 7; ++offset) {
    const Seconds day = today + offset * kDay;
    const int wd = weekday(day);
    const bool workday = wd != 0 && wd != 6;
    // Weekends get no meetings, except when today is one: then today is filled like a working day,
    // so the demo doesn't open on an empty calendar.
    if (!workday && offset != 0) {
      // Only Saturdays, and about 70 percent of them; the draw is not made on Sundays.
      if (wd == 6 && r.chance(70)) {
        Event e;
        e.id = box.newId('E');
        e.subject = "Climbing with Sam";
        e.start = day + 10 * kHour;
        e.end = day + 13 * kHour;
        e.location = "Boulder Barn";
        e.organizer = me();
        e.isOrganizer = true;
        e.showAs = "oof";
        e.sensitivity = "private";
        e.created = e.modified = day - 4 * kDay;
        box.events.push_back(e);
      }
      continue;
    }
    // The daily stand-up.
    Meeting standup{"Daily stand-up", kPriya, 15, "", {kAiko, kMarcus, kJonas, kBen}, true};
    // Daily at 09:30. eventFrom may leave an upcoming meeting unanswered, so the lines below set
    // the user's response to accepted.
    Event s = eventFrom(box, standup, day + 9 * kHour + 30 * kMinute, anchor, r);
    s.response = "accepted";
    s.showAs = "busy";
    s.responseTime = s.created + kHour;
    box.events.push_back(s);
    // Two to three other meetings in free slots; today always has an invitation waiting.
    const int count = offset == 0 ? 3 : r.between(1, 3);
    // Holds the taken slots. Each meeting marks two, so at most four of the six are taken before
    // the third, and the search finds a free one. With more than three meetings all six could be
    // marked and the search would not end.
    std::vector<int> used;
    for (int i = 0; i < count; ++i) {
      int slot = r.below(6);
      while (std::find(used.begin(), used.end(), slot) != used.end()) slot = (slot + 1) % 6;
      used.push_back(slot);
      // Wraps round, so a meeting at 16:00, slot 5, also marks slot 0 at 10:00.
      used.push_back((slot + 1) % 6);  // leaves room for meetings longer than an hour
      const Meeting& mt = meetings()[static_cast<size_t>(r.below(static_cast<int>(meetings().size())))];
      Event e = eventFrom(box, mt, day + slots[slot], anchor, r);
      // Makes the first meeting drawn for today an open invitation, provided that someone else
      // organizes it. The answer eventFrom may have given is taken back together with its time.
      if (offset == 0 && i == 0 && !e.isOrganizer) {
        e.response = "notResponded";
        e.showAs = "tentative";
        e.responseTime = 0;
      }
      box.events.push_back(e);
    }
  }
  // An all-day company day, an out-of-office appointment and a cancelled demo.
  Event offsite;
  offsite.id = box.newId('E');
  offsite.subject = "Company offsite (Lisbon)";
  offsite.isAllDay = true;
  // An all-day event runs from midnight to midnight with the end excluded, so day 9 to day 11
  // covers two days.
  offsite.start = today + 9 * kDay;
  offsite.end = today + 11 * kDay;
  offsite.organizer = addr(kChloe);
  offsite.response = "accepted";
  offsite.showAs = "oof";
  offsite.location = "Lisbon";
  offsite.created = offsite.modified = today - 20 * kDay;
  box.events.push_back(offsite);

  Event dentist;
  dentist.id = box.newId('E');
  dentist.subject = "Dentist";
  // From 08:00 to 09:30, which ends just as the daily stand-up would begin.
  dentist.start = today + 2 * kDay + 8 * kHour;
  dentist.end = dentist.start + 90 * kMinute;
  dentist.organizer = me();
  dentist.isOrganizer = true;
  dentist.showAs = "oof";
  dentist.sensitivity = "private";
  dentist.created = dentist.modified = today - 9 * kDay;
  box.events.push_back(dentist);

  // Takes the organizer, attendees and length of a regular template and replaces the subject.
  Event cancelled = eventFrom(box, meetings()[3], today + 3 * kDay + 12 * kHour, anchor, r);
  cancelled.subject = "Canceled: Vendor demo";
  cancelled.isCancelled = true;
  // busyOf in the schedule code skips cancelled and free events alike, so this one blocks no time.
  cancelled.showAs = "free";
  box.events.push_back(cancelled);

  // The special events were appended after the daily ones, so the list isn't in order of start
  // yet. The stable sort leaves events with the same start in the order they were added.
  std::stable_sort(box.events.begin(), box.events.end(),
                   [](const Event& a, const Event& b) { return a.start < b.start; });
}

// ---- contacts, tasks, settings

void seedContacts(Mailbox& box, Seconds anchor) {
  // Adds one contact. Phone number and age follow from how many contacts are there already, so no
  // draw is needed and the order of the calls matters.
  auto add = [&](const std::string& given, const std::string& surname, const std::string& email,
                 const std::string& company, const std::string& title, const std::string& phone) {
    Contact c;
    c.id = box.newId('P');
    c.givenName = given;
    c.surname = surname;
    // Avoids a trailing space when there is no surname.
    c.displayName = surname.empty() ? given : given + " " + surname;
    c.emails.push_back(Address{c.displayName, email});
    c.companyName = company;
    c.jobTitle = title;
    if (!phone.empty()) c.businessPhones.push_back(phone);
    // Given only to contacts with a business phone. The first gets the ending 0210, the next 0211;
    // the two digits last for 90 contacts.
    c.mobilePhone = phone.empty() ? "" : "+1 555 02" + std::to_string(10 + box.contacts.size());
    // The first contact is 200 days old and each further one three days younger, down to 125 days
    // for the 26th. The subtraction is unsigned, so with more than 66 contacts present it would
    // wrap round to a huge number.
    c.created = c.modified = anchor - static_cast<Seconds>(200 - box.contacts.size() * 3) * kDay;
    box.contacts.push_back(c);
  };
  for (const Person& p : staff()) {
    // Each staff name needs a space. Without one, space + 1 would wrap to 0 and the surname would
    // be the full name.
    const size_t space = p.name.find(' ');
    add(p.name.substr(0, space), p.name.substr(space + 1), p.address, p.company, p.jobTitle, p.phone);
  }
  add("Olivia", "Grant", kOlivia.address, "Brightwater Health", "Director of Digital Health", "+1 555 0140");
  add("Hannah", "Cole", kHannah.address, "Orchard & Vale", "Procurement Lead", "+1 555 0141");
  add("Lucas", "Moreau", "lucas.moreau@northpeak.example", "Northpeak Cloud", "Account Manager", "+1 555 0142");
  const char* kExtra[][4] = {
      {"Amara", "Nwosu", "amara.nwosu@brightwater.example", "Brightwater Health"},
      {"Diego", "Alvarez", "diego@harbourstudio.example", "Harbour Studio"},
      {"Freya", "Holm", "freya.holm@nordlys.example", "Nordlys Analytics"},
      {"Kenji", "Mori", "kenji.mori@orchardvale.example", "Orchard & Vale"},
      {"Leila", "Haddad", "leila@cedarlaw.example", "Cedar Law"},
      {"Mateo", "Rossi", "mateo.rossi@northpeak.example", "Northpeak Cloud"},
      {"Nadia", "Ivanova", "nadia@quillpress.example", "Quill Press"},
      {"Oscar", "Lindgren", "oscar.lindgren@nordlys.example", "Nordlys Analytics"},
      {"Sam", "Whitfield", "sam.whitfield@mail.example", ""},
      {"Tariq", "Aziz", "tariq.aziz@brightwater.example", "Brightwater Health"},
      {"Yara", "Costa", "yara@harbourstudio.example", "Harbour Studio"},
      {"Zoe", "Park", "zoe.park@quillpress.example", "Quill Press"},
  };
  // These have neither a job title nor a phone, so contacts with missing details occur as well.
  for (const auto& e : kExtra) add(e[0], e[1], e[2], e[3], "", "");
}

void seedTasks(Mailbox& box, Seconds anchor, const std::vector<const Message*>& flagged) {
  const Seconds today = dayStart(anchor);
  auto list = [&](const std::string& name, const std::string& wellKnown) -> TodoList& {
    TodoList l;
    l.id = box.newId('L');
    l.displayName = name;
    l.wellKnown = wellKnown;
    box.todoLists.push_back(l);
    return box.todoLists.back();
  };
  auto task = [&](TodoList& l, const std::string& title, int dueDays, const std::string& status,
                  const std::string& importance, const std::string& body) {
    TodoTask t;
    t.id = box.newId('T');
    t.title = title;
    t.status = status;
    t.importance = importance;
    t.body = body;
    // The first task of a list is three days old and each further one a day older, which gives
    // every task of a list its own creation time.
    t.created = anchor - static_cast<Seconds>(3 + l.tasks.size()) * kDay;
    t.modified = t.created + kHour;
    // 99 stands for no due date; 0 is today and a negative number is in the past. The date is
    // midnight of that day, with UTC as its zone.
    if (dueDays != 99) t.due = std::make_pair(today + dueDays * kDay, std::string("UTC"));
    // A finished task counts as completed at its last change, an hour after it was created.
    if (status == "completed") t.completed = t.modified;
    l.tasks.push_back(t);
  };
  TodoList& tasks = list("Tasks", "defaultList");
  task(tasks, "Submit expense report", 1, "notStarted", "high", "Taxi and hotel receipts from the Boston trip.");
  task(tasks, "Book travel to the Lisbon offsite", 3, "inProgress", "normal", "");
  // Due today; together with the later entries at -1 and 21 days the list shows current, overdue
  // and distant tasks.
  task(tasks, "Review Atlas API spec", 0, "notStarted", "high", "Focus on pagination and errors.");
  task(tasks, "Send Brightwater security questionnaire", 2, "notStarted", "normal", "");
  task(tasks, "Renew passport", 21, "notStarted", "low", "");
  task(tasks, "Update the on-call rota", -2, "completed", "normal", "");
  task(tasks, "Quarterly access review", -1, "notStarted", "normal", "Overdue: IT needs it this week.");
  TodoList& flaggedList = list("Flagged Emails", "flaggedEmails");
  // At most five, in the order the caller gives. The task takes the subject as its title and a
  // short preview of the mail as its body, and has no due date.
  for (size_t i = 0; i < flagged.size() && i < 5; ++i) {
    task(flaggedList, flagged[i]->subject, 99, "notStarted", "normal", previewOf(flagged[i]->body, flagged[i]->html));
  }
  TodoList& launch = list("Atlas launch", "none");
  task(launch, "Freeze the release branch", 4, "notStarted", "high", "");
  task(launch, "Write the launch blog post", 6, "inProgress", "normal", "Draft with Marcus.");
  task(launch, "Brief customer success", 5, "notStarted", "normal", "");
  task(launch, "Load test the release candidate", -3, "completed", "high", "");
  task(launch, "Update the pricing page", 7, "waitingOnOthers", "normal", "Waiting on Sofia's numbers.");
  TodoList& personal = list("Personal", "none");
  task(personal, "Buy climbing shoes", 99, "notStarted", "low", "");
  task(personal, "Call the plumber", 1, "notStarted", "normal", "");
  task(personal, "Plan Sam's birthday", 12, "inProgress", "normal", "");
}

}  // namespace

// Expects a mailbox that holds nothing yet: the contacts' numbers and ages build on the current
// count, and the other steps add to what is there without clearing it. The same anchor gives the
// same draws and the same dates.
void seedMailbox(Mailbox& box, Seconds anchor) {
  // A fixed seed, so that the choices are the same in each run; only the times move with the
  // anchor.
  Rng r(0x5EED0F1A2C3B4D5EULL);
  box.user = Person{"Dana Whitfield", kDemoUser, "Operations Lead", "Larkspur Labs", "+1 555 0100"};
  box.userId = "5f3c1b2a-8d4e-4f6a-9b7c-2e1d0a9f8c3b";
  // The same people who send the mail, which lets the schedule code answer for them.
  box.colleagues = staff();
  std::map<std::string, std::string> ids;
  seedFolders(box, ids);
  seedMessages(box, r, anchor, ids);
  seedCalendar(box, r, anchor);
  seedContacts(box, anchor);
  std::vector<const Message*> flagged;
  // Collected after all messages have been stored. The pointers are used by seedTasks right away,
  // and no message is added in between.
  for (const Message* m : box.allMessages()) {
    if (m->flagStatus == "flagged") flagged.push_back(m);
  }
  seedTasks(box, anchor, flagged);

  AutoReply& a = box.autoReply;
  // Off at first, but with texts and a period filled in, so that switching it on has something to
  // show.
  a.status = "disabled";
  a.externalAudience = "all";
  a.internalReplyMessage = "<html><body><p>I'm away until Monday. For anything urgent about Atlas, please contact "
                           "Priya Raman.</p></body></html>";
  a.externalReplyMessage = "<html><body><p>Thank you for your message. I'm out of the office until Monday and will "
                           "reply when I'm back.</p></body></html>";
  // From 17:00 four days ahead to 08:00 seven days ahead, 63 hours in all. Both are counted from
  // midnight of the anchor's day, so the hour of the anchor doesn't matter.
  a.scheduledStart = dayStart(anchor) + 4 * kDay + 17 * kHour;
  a.scheduledEnd = dayStart(anchor) + 7 * kDay + 8 * kHour;
}

}  // namespace velmora::sandbox
