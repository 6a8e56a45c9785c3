#pragma once
// The JSON representations of the sandbox's resources, complete as Graph
// returns them without $select, and the property names each type has.

#include <string>
#include <vector>

#include "sandbox/http.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace velmora::sandbox {

Object recipientJson(const Address& a);
Array recipientsJson(const std::vector<Address>& list);
Object dateTimeZoneJson(Seconds wall, const std::string& zone);

const std::vector<std::string>& messageProperties();
Object messageJson(const Call& call, const Message& m);

const std::vector<std::string>& attachmentProperties();
Object attachmentJson(const FileAttachment& a, bool withContent);

const std::vector<std::string>& folderProperties();
Object folderJson(Mailbox& box, const Folder& f);

const std::vector<std::string>& eventProperties();
Object eventJson(const Call& call, const Event& e);

const std::vector<std::string>& contactProperties();
Object contactJson(const Contact& c);

const std::vector<std::string>& todoListProperties();
Object todoListJson(const TodoList& l);
const std::vector<std::string>& todoTaskProperties();
Object todoTaskJson(const TodoTask& t);

Object autoReplyJson(const AutoReply& a);

// The web address under which the sandbox shows an item, like Outlook's.
std::string webLinkFor(const Call& call, const std::string& id, const char* view);

}  // namespace velmora::sandbox
