// Contacts and Microsoft To Do lists and tasks.

#include <algorithm>

#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// --- contacts

Contact& contactOf(Call& c) {
  // The pointer is checked before it is dereferenced, so an unknown id ends in notFound(), which
  // must not return. The reference points into the box's stored contacts, so handlers that assign
  // through it change the stored record.
  Contact* contact = c.box.findContact(c.arg(0));
  if (contact == nullptr) notFound();
  return *contact;
}

std::string derivedName(const Contact& c) {
  if (!c.givenName.empty() && !c.surname.empty()) return c.givenName + " " + c.surname;
  if (!c.givenName.empty()) return c.givenName;
  if (!c.surname.empty()) return c.surname;
  if (!c.companyName.empty()) return c.companyName;
  return c.emails.empty() ? std::string() : c.emails.front().address;
}

// Sorts pointers rather than the contacts themselves, so the stored order is untouched and no
// contact is copied for sorting.
Response listContacts(Call& c) {
  allowOptions(c.request, {"$top", "$skip", "$select", "$orderby"});
  const Selection select = parseSelect(c.request, contactProperties(), "microsoft.graph.contact");
  const Page page = readPage(c.request, 10, 1000);
  std::vector<SortKey> order = parseOrderBy(
      c.request, {"displayName", "givenName", "surname", "companyName", "createdDateTime"}, "microsoft.graph.contact");
  std::vector<const Contact*> contacts;
  for (const Contact& x : c.box.contacts) contacts.push_back(&x);
  // With no $orderby the key list is empty, the comparator returns false for each pair, and the
  // stable sort keeps storage order. Contacts that tie on every key also stay in storage order.
  std::stable_sort(contacts.begin(), contacts.end(), [&](const Contact* a, const Contact* b) {
    for (const auto& key : order) {
      auto value = [&](const Contact* x) -> std::string {
        if (key.property == "displayName") return support::toLower(x->displayName);
        if (key.property == "givenName") return support::toLower(x->givenName);
        if (key.property == "surname") return support::toLower(x->surname);
        if (key.property == "companyName") return support::toLower(x->companyName);
        // Reached for createdDateTime, the one accepted property without a branch above. A name
        // added to the parseOrderBy list needs its own branch here, or it would sort by creation
        // time.
        return isoZ(x->created);
      };
      const std::string va = value(a), vb = value(b);
      // The first key whose values differ decides; equal values fall through to the next key. With
      // displayName descending, "bo" comes before "al" because va > vb is true. Both comparisons
      // are strict, as std::stable_sort requires.
      if (va != vb) return key.descending ? va > vb : va < vb;
    }
    return false;
  });
  std::vector<Object> items;
  // The whole sorted list is converted and handed over with the page, because pageResponse needs
  // to know whether items remain after it.
  for (const Contact* x : contacts) items.push_back(project(contactJson(*x), select));
  return pageResponse(c, "me/contacts", items, page);
}

// Serves both creation and update: a field absent from the body leaves the contact's value alone.
// A failure can come after earlier fields were already written, so callers pass a contact that is
// not yet stored.
void readContactFields(const Body& body, Contact& contact) {
  body.allowOnly({"givenName", "surname", "displayName", "emailAddresses", "businessPhones", "mobilePhone",
                  "companyName", "jobTitle", "homePhones", "personalNotes", "categories"});
  if (const auto v = body.string("givenName")) contact.givenName = *v;
  if (const auto v = body.string("surname")) contact.surname = *v;
  if (const auto v = body.string("mobilePhone")) contact.mobilePhone = *v;
  if (const auto v = body.string("companyName")) contact.companyName = *v;
  if (const auto v = body.string("jobTitle")) contact.jobTitle = *v;
  // An explicit display name sets a lasting flag that stops derivation. If a client sets "Boss"
  // and later patches givenName to "Ann", the name stays "Boss".
  if (const auto v = body.string("displayName")) {
    contact.displayName = *v;
    contact.displayNameGiven = true;
  }
  // The array replaces the stored addresses instead of merging with them, so an empty array
  // removes them all. Three entries pass and four are refused.
  if (const Array* emails = body.array("emailAddresses")) {
    if (emails->size() > 3) {
      fail(400, "ErrorInvalidArgument", "A contact can hold at most 3 email addresses.");
    }
    contact.emails.clear();
    for (const Value& v : *emails) {
      if (!v.is<Object>()) fail(400, "RequestBodyRead", "Every email address must be an object.");
      const Body e(v.as<Object>(), "microsoft.graph.emailAddress");
      e.allowOnly({"name", "address"});
      // A missing name is stored as an empty string, while a missing or empty address is refused
      // just below.
      Address a{e.string("name").value_or(""), e.string("address").value_or("")};
      if (a.address.empty()) fail(400, "ErrorInvalidArgument", "An email address entry needs an address.");
      contact.emails.push_back(a);
    }
  }
  // Also a full replacement: patching one number drops the others unless the client sends them
  // again.
  if (const Array* phones = body.array("businessPhones")) {
    contact.businessPhones.clear();
    for (const Value& v : *phones) {
      if (!v.is<std::string>()) fail(400, "RequestBodyRead", "Every phone number must be a string.");
      contact.businessPhones.push_back(v.as<std::string>());
    }
  }
  // Has to run last, since it reads the names, company and addresses set above. Patching surname
  // "Lee" onto a contact with givenName "Ann" and no explicit display name gives "Ann Lee".
  if (!contact.displayNameGiven) contact.displayName = derivedName(contact);
}

Response contactAnswer(Call& c, int status, const Contact& contact) {
  Object body = contactJson(contact);
  body["@odata.context"] = c.context("contacts/$entity");
  return jsonResponse(status, body);
}

// --- To Do

TodoList& listOf(Call& c) {
  // The list id is the first path placeholder in each To Do route, so this works for list routes
  // and task routes alike.
  TodoList* list = c.box.findTodoList(c.arg(0));
  if (list == nullptr) notFound();
  return *list;
}

// Searches only the given list, so a task id that belongs to another list ends in notFound(). The
// reference points into list.tasks and must not be used after tasks are added or removed.
TodoTask& taskOf(Call& c, TodoList& list) {
  for (auto& t : list.tasks) {
    if (t.id == c.arg(1)) return t;
  }
  notFound();
}

// Shared by creation and update, with absent fields left as they were. Like readContactFields it
// may fail halfway, so callers pass a new task or a copy.
void readTaskFields(const Body& body, TodoTask& task, Seconds now) {
  body.allowOnly({"title", "status", "importance", "body", "dueDateTime", "completedDateTime", "categories",
                  "isReminderOn", "reminderDateTime", "startDateTime"});
  if (const auto v = body.string("title")) task.title = *v;
  if (const auto v = body.string("status")) {
    static const char* kStatus[] = {"notStarted", "inProgress", "completed", "waitingOnOthers", "deferred"};
    // The comparison is case-sensitive: "completed" passes and "Completed" is refused.
    if (std::none_of(std::begin(kStatus), std::end(kStatus), [&](const char* s) { return *v == s; })) {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + *v + "' to the expected type 'microsoft.graph.taskStatus'.");
    }
    // Compares with the old status, so it must stay above the assignment of task.status. Sending
    // "completed" for an already completed task keeps the first completion time; moving to any
    // other status clears it.
    if (*v == "completed" && task.status != "completed") task.completed = now;
    if (*v != "completed") task.completed.reset();
    task.status = *v;
  }
  if (const auto v = body.string("importance")) {
    if (*v != "low" && *v != "normal" && *v != "high") {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + *v + "' to the expected type 'microsoft.graph.importance'.");
    }
    task.importance = *v;
  }
  // A body object replaces text and type together. Sending only content "x" to an HTML task makes
  // it plain text, because a missing contentType counts as "text"; a missing content empties the
  // body.
  if (const Object* b = body.object("body")) {
    const Body itemBody(*b, "microsoft.graph.itemBody");
    itemBody.allowOnly({"contentType", "content"});
    const std::string type = itemBody.string("contentType").value_or("text");
    if (!equalsIgnoreCase(type, "text") && !equalsIgnoreCase(type, "html")) {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + type + "' to the expected type 'microsoft.graph.bodyType'.");
    }
    task.html = equalsIgnoreCase(type, "html");
    task.body = itemBody.string("content").value_or("");
  }
  // Read as a raw value because null has a meaning here: it removes the due date, while an absent
  // key leaves it alone.
  if (const Value* due = body.get("dueDateTime")) {
    if (due->isNull()) {
      task.due.reset();
    } else {
      const DateTimeZone dtz = readDateTimeZone(*due, "dueDateTime");
      // Used only to validate the pair; the converted result is not stored. The parseIso
      // dereference below depends on the badDateTime check having rejected unreadable text.
      const ZonedResult z = readZoned(dtz.dateTime, dtz.timeZone);
      if (z.badZone) {
        fail(400, "TimeZoneNotSupportedException",
             "A valid TimeZone value must be specified. The following TimeZone value is not supported: '" +
                 dtz.timeZone + "'.");
      }
      if (z.badDateTime) fail(400, "BadRequest", "The dueDateTime '" + dtz.dateTime + "' is not a valid date-time.");
      // Keeps the wall time and zone name as sent, so 09:00 in "Tokyo Standard Time" is stored as
      // 09:00 with that name, not as midnight UTC. An empty zone is stored as "UTC".
      task.due = std::make_pair(parseIso(dtz.dateTime)->wall, dtz.timeZone.empty() ? "UTC" : dtz.timeZone);
    }
  }
  if (const Array* categories = body.array("categories")) {
    task.categories.clear();
    for (const Value& v : *categories) {
      if (!v.is<std::string>()) fail(400, "RequestBodyRead", "Every category must be a string.");
      task.categories.push_back(v.as<std::string>());
    }
  }
  // Set on every successful read, even for a body with no fields, which also gives a new task its
  // first modified time.
  task.modified = now;
}

Response taskAnswer(Call& c, int status, const TodoList& list, const TodoTask& task) {
  Object body = todoTaskJson(task);
  body["@odata.context"] = c.context("todo/lists('" + list.id + "')/tasks/$entity");
  return jsonResponse(status, body);
}

}  // namespace

// Each {} in a path becomes a positional argument: arg(0) is the contact or list id, and arg(1)
// the task id. Handlers work directly on the records in c.box.
void addPeopleRoutes(Router& router) {
  router.add("GET", "me/contacts", listContacts);
  router.add("POST", "me/contacts", [](Call& c) {
    const Object raw = Body::parse(c.request);
    Contact contact;
    contact.id = c.box.newId('P');
    contact.created = contact.modified = c.now;
    // Runs before the push_back, so a refused body leaves the contact list unchanged.
    readContactFields(Body(raw, "microsoft.graph.contact"), contact);
    c.box.contacts.push_back(contact);
    return contactAnswer(c, 201, c.box.contacts.back());
  });
  router.add("GET", "me/contacts/{}", [](Call& c) {
    allowOptions(c.request, {"$select"});
    const Selection select = parseSelect(c.request, contactProperties(), "microsoft.graph.contact");
    Object body = project(contactJson(contactOf(c)), select);
    // Added after projection, so $select cannot drop it.
    body["@odata.context"] = c.context("contacts/$entity");
    return jsonResponse(200, body);
  });
  router.add("PATCH", "me/contacts/{}", [](Call& c) {
    Contact& contact = contactOf(c);
    const Object raw = Body::parse(c.request);
    // Edits go to a copy that replaces the stored contact only once every field has been accepted,
    // so a failed PATCH changes nothing.
    Contact updated = contact;
    readContactFields(Body(raw, "microsoft.graph.contact"), updated);
    updated.modified = c.now;
    contact = std::move(updated);
    return contactAnswer(c, 200, contact);
  });
  router.add("DELETE", "me/contacts/{}", [](Call& c) {
    // The id is copied because erase_if moves elements while it runs; a reference into the contact
    // being removed could change or dangle midway.
    const std::string id = contactOf(c).id;
    std::erase_if(c.box.contacts, [&](const Contact& x) { return x.id == id; });
    return emptyResponse(204);
  });

  router.add("GET", "me/todo/lists", [](Call& c) {
    allowOptions(c.request, {"$top", "$skip", "$select"});
    const Selection select = parseSelect(c.request, todoListProperties(), "microsoft.graph.todoTaskList");
    const Page page = readPage(c.request, 10, 1000);
    std::vector<Object> items;
    for (const TodoList& l : c.box.todoLists) items.push_back(project(todoListJson(l), select));
    return pageResponse(c, "me/todo/lists", items, page);
  });
  router.add("POST", "me/todo/lists", [](Call& c) {
    const Object raw = Body::parse(c.request);
    const Body body(raw, "microsoft.graph.todoTaskList");
    body.allowOnly({"displayName"});
    const std::string name = body.string("displayName").value_or("");
    if (name.empty()) fail(400, "invalidRequest", "The list's displayName can't be empty.");
    TodoList list;
    list.id = c.box.newId('L');
    list.displayName = name;
    // Appended only after the name check, so a refused request adds no list.
    c.box.todoLists.push_back(list);
    Object answer = todoListJson(c.box.todoLists.back());
    answer["@odata.context"] = c.context("todo/lists/$entity");
    return jsonResponse(201, answer);
  });
  router.add("GET", "me/todo/lists/{}", [](Call& c) {
    Object answer = todoListJson(listOf(c));
    answer["@odata.context"] = c.context("todo/lists/$entity");
    return jsonResponse(200, answer);
  });
  router.add("DELETE", "me/todo/lists/{}", [](Call& c) {
    TodoList& list = listOf(c);
    // Only lists whose wellKnown is "none" may go. Erasing a list also removes its tasks, which
    // are stored inside it.
    if (list.wellKnown != "none") fail(400, "invalidRequest", "The default lists can't be deleted.");
    const std::string id = list.id;
    std::erase_if(c.box.todoLists, [&](const TodoList& l) { return l.id == id; });
    return emptyResponse(204);
  });
  router.add("GET", "me/todo/lists/{}/tasks", [](Call& c) {
    // Looked up before the options are checked, so an unknown list is reported ahead of a bad
    // query option.
    TodoList& list = listOf(c);
    allowOptions(c.request, {"$top", "$skip", "$select"});
    const Selection select = parseSelect(c.request, todoTaskProperties(), "microsoft.graph.todoTask");
    const Page page = readPage(c.request, 10, 1000);
    std::vector<Object> items;
    for (const TodoTask& t : list.tasks) items.push_back(project(todoTaskJson(t), select));
    return pageResponse(c, "me/todo/lists('" + list.id + "')/tasks", items, page);
  });
  router.add("POST", "me/todo/lists/{}/tasks", [](Call& c) {
    TodoList& list = listOf(c);
    const Object raw = Body::parse(c.request);
    TodoTask task;
    task.id = c.box.newId('T');
    task.created = c.now;
    readTaskFields(Body(raw, "microsoft.graph.todoTask"), task, c.now);
    // Checked after reading, since a missing title and an explicitly empty one both leave
    // task.title empty. Nothing has been added to the list yet.
    if (task.title.empty()) fail(400, "invalidRequest", "A task needs a title.");
    list.tasks.push_back(task);
    return taskAnswer(c, 201, list, list.tasks.back());
  });
  router.add("GET", "me/todo/lists/{}/tasks/{}", [](Call& c) {
    TodoList& list = listOf(c);
    return taskAnswer(c, 200, list, taskOf(c, list));
  });
  router.add("PATCH", "me/todo/lists/{}/tasks/{}", [](Call& c) {
    TodoList& list = listOf(c);
    TodoTask& task = taskOf(c, list);
    const Object raw = Body::parse(c.request);
    // Works on a copy for the same reason as the contact PATCH: a late failure, such as a bad due
    // date, must not leave half an update behind.
    TodoTask updated = task;
    readTaskFields(Body(raw, "microsoft.graph.todoTask"), updated, c.now);
    task = std::move(updated);
    return taskAnswer(c, 200, list, task);
  });
  router.add("DELETE", "me/todo/lists/{}/tasks/{}", [](Call& c) {
    TodoList& list = listOf(c);
    const std::string id = taskOf(c, list).id;
    std::erase_if(list.tasks, [&](const TodoTask& t) { return t.id == id; });
    return emptyResponse(204);
  });
}

}  // namespace velmora::sandbox
