// Drives `velmora mcp` with the official TypeScript SDK's client over stdio:
// lists the tools and calls each of them at least once; the SDK checks every
// structuredContent against the tool's outputSchema and fails the call when it
// does not validate.
//
//   node sdk_client.cjs SDK_PREFIX VELMORA_BINARY
// Exit status 0 when every step held; the failing step on standard error otherwise.
'use strict';
const path = require('node:path');
const { createRequire } = require('node:module');

const [sdkPrefix, velmora] = process.argv.slice(2);
const sdk = createRequire(path.join(path.resolve(sdkPrefix), 'node_modules', '.package-lock.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');

function check(condition, what) {
  if (!condition) throw new Error(what);
}

async function main() {
  const transport = new StdioClientTransport({ command: velmora, args: ['mcp'], env: process.env, stderr: 'inherit' });
  const client = new Client({ name: 'velmora-e2e', version: '1.0.0' });
  await client.connect(transport);
  check(client.getServerVersion().name === 'velmora', 'server name');

  const { tools } = await client.listTools();
  const called = new Set();
  const callOk = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    check(!r.isError, `${name} failed: ${JSON.stringify(r.content)}`);
    check(r.structuredContent && typeof r.structuredContent === 'object', `${name}: no structuredContent`);
    check(r.content[0].type === 'text' && JSON.parse(r.content[0].text) !== null, `${name}: no text block`);
    called.add(name);
    return r.structuredContent;
  };
  const firstId = (items, what) => {
    check(Array.isArray(items) && items.length > 0, `no ${what} to work with`);
    return items[0].id;
  };

  await callOk('accounts_list', {});
  const messages = (await callOk('mail_list', { top: 3 })).items;
  check(messages.length === 3, `mail_list top 3 returned ${messages.length}`);
  const messageId = firstId(messages, 'message');
  const got = (await callOk('mail_get', { 'message-id': messageId, max_body_chars: 20 })).result;
  check(got.id === messageId, 'mail_get returned another message');
  await callOk('mail_attachments_list', { 'message-id': messageId });
  await callOk('mail_autoreply_get', {});
  await callOk('folders_list', {});
  const events = (await callOk('calendar_list', {})).items;
  await callOk('calendar_get', { 'event-id': firstId(events, 'event') });
  const contacts = (await callOk('contacts_list', {})).items;
  await callOk('contacts_get', { 'contact-id': firstId(contacts, 'contact') });
  const lists = (await callOk('tasks_lists', {})).items;
  check(lists.length > 0, 'no task list to work with');
  await callOk('tasks_list', { list: lists[0].id });

  for (const t of tools) check(called.has(t.name), `tool ${t.name} was listed but not called`);
  const bad = await client.callTool({ name: 'mail_list', arguments: { top: 'many' } });
  check(bad.isError === true, 'an argument of the wrong type is a tool error');
  await client.close();
  console.log(`${tools.length} tools listed and called`);
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
