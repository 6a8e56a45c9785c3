// Drives `velmora mcp` with the official TypeScript SDK's client over stdio (or,
// with `http`, over Streamable HTTP: `velmora mcp --http 0` with the bearer token
// from the file it names, one session per client):
// lists the tools and calls every one of them at least once, reads and writes;
// the SDK checks every structuredContent against the tool's outputSchema and
// fails the call when it does not validate. A listed tool that no step calls
// fails the run. Last, a client of `velmora mcp --read-only` is offered only
// the read tools and refused a write.
//
//   node sdk_client.cjs SDK_PREFIX VELMORA_BINARY [http]
// Exit status 0 when every step held; the failing step on standard error otherwise.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');

const [sdkPrefix, velmora, over] = process.argv.slice(2);
const sdk = createRequire(path.join(path.resolve(sdkPrefix), 'node_modules', '.package-lock.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
const { StreamableHTTPClientTransport } = sdk('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { ElicitRequestSchema } = sdk('@modelcontextprotocol/sdk/types.js');

function check(condition, what) {
  if (!condition) throw new Error(what);
}

// Over HTTP: one server per set of flags, each started on first use.
const servers = new Map();
function serveHttp(flags) {
  return new Promise((resolve, reject) => {
    const { spawn } = require('node:child_process');
    const child = spawn(velmora, ['mcp', ...flags, '--http', '0'], { env: process.env, stdio: ['ignore', 'inherit', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
      const port = /serving http:\/\/127\.0\.0\.1:(\d+)\/mcp/.exec(err);
      const file = /the bearer token is in (.*)\n/.exec(err);
      if (port && file) {
        resolve({ child, url: new URL(`http://127.0.0.1:${port[1]}/mcp`), token: fs.readFileSync(file[1], 'utf8').trim() });
      }
    });
    child.on('exit', (code) => reject(new Error(`velmora mcp --http ended (${code}): ${err}`)));
  });
}
async function newTransport(flags = []) {
  if (over !== 'http') {
    return new StdioClientTransport({ command: velmora, args: ['mcp', ...flags], env: process.env, stderr: 'inherit' });
  }
  const key = flags.join(' ');
  if (!servers.has(key)) servers.set(key, await serveHttp(flags));
  const server = servers.get(key);
  return new StreamableHTTPClientTransport(server.url, {
    requestInit: { headers: { Authorization: `Bearer ${server.token}` } },
  });
}

async function main() {
  const transport = await newTransport();
  const client = new Client({ name: 'velmora-e2e', version: '1.0.0' });
  await client.connect(transport);
  check(client.getServerVersion().name === 'velmora', 'server name');

  const { tools } = await client.listTools();
  const called = new Set();
  const callOk = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    check(!r.isError, `${name} ${JSON.stringify(args)} failed: ${JSON.stringify(r.content)}`);
    check(r.structuredContent && typeof r.structuredContent === 'object', `${name}: no structuredContent`);
    check(r.content[0].type === 'text', `${name}: no text block`);
    check(JSON.stringify(JSON.parse(r.content[0].text)) === JSON.stringify(r.structuredContent),
      `${name}: the text block differs from structuredContent`);
    called.add(name);
    return r.structuredContent;
  };
  const firstId = (items, what) => {
    check(Array.isArray(items) && items.length > 0, `no ${what} to work with`);
    return items[0].id;
  };
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-sdk-'));

  const accounts = (await callOk('accounts_list', {})).result;
  const me = accounts.find((a) => a.active) || accounts[0];
  check(me && me.username, `no account in ${JSON.stringify(accounts)}`);

  // Reading mail.
  const page = await callOk('mail_list', { top: 3 });
  check(page.items.length === 3, `mail_list top 3 returned ${page.items.length}`);
  check(typeof page.next_cursor === 'string', 'a first page of three has a next_cursor');
  const next = await callOk('mail_list', { top: 3, cursor: page.next_cursor });
  check(next.items.every((m) => !page.items.some((p) => p.id === m.id)), 'the next page repeats no message');
  // The Inbox paged to its end by cursor holds every message once, in order.
  const seen = [];
  let cursor;
  for (let pages = 0; pages < 100; ++pages) {
    const one = await callOk('mail_list', cursor ? { folder: 'inbox', top: 40, cursor } : { folder: 'inbox', top: 40 });
    seen.push(...one.items.map((m) => m.id));
    cursor = one.next_cursor;
    if (!cursor) break;
  }
  check(!cursor, 'the Inbox has an end');
  check(new Set(seen).size === seen.length && seen.length > 40, `the walk gave ${seen.length} messages, some twice`);
  const messages = (await callOk('mail_list', { top: 100 })).items;
  const messageId = firstId(messages, 'message');
  const got = (await callOk('mail_get', { 'message-id': messageId, max_body_chars: 20 })).result;
  check(got.id === messageId, 'mail_get returned another message');
  const withFiles = messages.find((m) => m.hasAttachments);
  check(withFiles, 'no message with attachments');
  const attachments = (await callOk('mail_attachments_list', { 'message-id': withFiles.id })).items;
  check(attachments.length > 0, 'no attachments listed');
  const saved = (await callOk('mail_attachments_download', { 'message-id': withFiles.id, dir: work })).result;
  for (const a of saved.attachments) {
    check(fs.statSync(a.path).size === a.size, `${a.path} does not hold ${a.size} bytes`);
    check(!('contentBytes' in a), 'an attachment came back as content');
  }
  const folders = (await callOk('folders_list', {})).items;
  check(folders.length > 0, 'no folders');
  const delta = (await callOk('mail_delta', { folder: 'inbox' })).result;
  check(typeof delta.delta_token === 'string', 'no delta token');
  await callOk('mail_autoreply_get', {});
  await callOk('mail_autoreply_set', { action: 'set', message: 'Away until Monday' });
  await callOk('mail_autoreply_set', { action: 'disable' });

  // Writing mail.
  const file = path.join(work, 'notes.txt');
  fs.writeFileSync(file, 'meeting notes\n');
  const sent = (await callOk('mail_send', { to: [me.username], subject: 'From the SDK', body: 'Hello', attach: [file] })).result;
  check(sent.status === 'sent', `mail_send said ${JSON.stringify(sent)}`);
  const draft = (await callOk('mail_compose', { action: 'draft', to: ['ann@example.com'], subject: 'Draft' })).result;
  await callOk('mail_compose', { action: 'reply', 'message-id': messageId, body: 'Thanks', all: true });
  await callOk('mail_compose', { action: 'forward', 'message-id': messageId, to: ['ann@example.com'] });
  await callOk('mail_compose', { action: 'send_draft', 'message-id': draft.id });
  const target = messages[1].id;
  await callOk('mail_update', { action: 'read', 'message-id': target, unread: true });
  await callOk('mail_update', { action: 'categorize', 'message-id': target, add: ['Blue category'] });
  const moved = (await callOk('mail_update', { action: 'move', 'message-id': target, to: 'archive' })).result;
  await callOk('mail_delete', { 'message-id': moved.id });
  const sender = messages.find((m) => m.from && m.id !== target).from.emailAddress.address;
  const preview = (await callOk('mail_bulk', { action: 'categorize', from: sender, add: ['Red category'] })).result;
  check(preview.dry_run === true && preview.matched > 0, `the bulk preview said ${JSON.stringify(preview)}`);
  let steps = 0;
  const bulk = await client.callTool(
    { name: 'mail_bulk', arguments: { action: 'categorize', from: sender, add: ['Red category'], apply: true } },
    undefined, { onprogress: () => { steps += 1; } });
  check(!bulk.isError, `the bulk action failed: ${JSON.stringify(bulk.content)}`);
  const applied = bulk.structuredContent.result;
  check(applied.succeeded === preview.matched, `the bulk action said ${JSON.stringify(applied)}`);
  check(steps > 0, 'no progress came while the bulk action ran');

  // Calendar.
  const events = (await callOk('calendar_list', { top: 50 })).items;
  const eventId = firstId(events, 'event');
  const event = (await callOk('calendar_get', { 'event-id': eventId })).result;
  const day = event.start.dateTime.slice(0, 10);
  const created = (await callOk('calendar_create', {
    subject: 'Planning', start: `${day}T15:00:00`, end: `${day}T15:30:00`, 'time-zone': 'UTC',
  })).result;
  await callOk('calendar_update', { 'event-id': created.id, subject: 'Planning (moved)' });
  await callOk('calendar_delete', { 'event-id': created.id });
  const invitation = events.find((e) => e.organizer && e.organizer.emailAddress.address !== me.username);
  check(invitation, 'no invitation to answer');
  await callOk('calendar_respond', { action: 'tentative', 'event-id': invitation.id, comment: 'Maybe' });
  await callOk('calendar_availability', {
    action: 'freebusy', attendee: [me.username], start: `${day}T08:00:00`, end: `${day}T18:00:00`,
  });
  await callOk('calendar_availability', { action: 'find_times', attendee: [me.username], duration: '30m' });

  // Contacts and To Do.
  const contacts = (await callOk('contacts_list', {})).items;
  await callOk('contacts_get', { 'contact-id': firstId(contacts, 'contact') });
  const lists = (await callOk('tasks_list', { action: 'lists' })).items;
  const listId = firstId(lists, 'task list');
  await callOk('tasks_list', { action: 'tasks', list: listId });
  const task = (await callOk('tasks_update', { action: 'create', list: listId, title: 'Call back' })).result;
  await callOk('tasks_update', { action: 'complete', list: listId, 'task-id': task.id });
  await callOk('tasks_update', { action: 'delete', list: listId, 'task-id': task.id });

  for (const t of tools) check(called.has(t.name), `tool ${t.name} was listed but not called`);

  // A client that can ask its user: a declined delete changes nothing, an accepted one is done.
  const asking = new Client({ name: 'velmora-e2e-asking', version: '1.0.0' }, { capabilities: { elicitation: {} } });
  const questions = [];
  let answer = 'decline';
  asking.setRequestHandler(ElicitRequestSchema, async (request) => {
    questions.push(request.params.message);
    return answer === 'accept' ? { action: 'accept', content: {} } : { action: answer };
  });
  await asking.connect(await newTransport());
  const victim = messages[5];
  check(typeof victim.parentFolderId === 'string' && victim.parentFolderId !== '', 'a listed message names its folder');
  const where = async () => (await asking.callTool({ name: 'mail_get', arguments: { 'message-id': victim.id } }));
  const declined = await asking.callTool({ name: 'mail_delete', arguments: { 'message-id': victim.id } });
  check(declined.isError === true && /declined/.test(declined.content[0].text), 'the declined delete says so');
  check(questions.length === 1 && questions[0].includes(victim.subject), `the question was ${JSON.stringify(questions)}`);
  const still = await where();
  check(!still.isError && still.structuredContent.result.parentFolderId === victim.parentFolderId,
    'a declined delete leaves the message where it was');
  answer = 'accept';
  const accepted = await asking.callTool({ name: 'mail_delete', arguments: { 'message-id': victim.id } });
  check(!accepted.isError, `the accepted delete failed: ${JSON.stringify(accepted.content)}`);
  check(questions.length === 2, 'the accepted delete was asked too');
  await asking.close();
  const bad = await client.callTool({ name: 'mail_list', arguments: { top: 'many' } });
  check(bad.isError === true, 'an argument of the wrong type is a tool error');
  await client.close();

  // --read-only: only the read tools are offered, and a write asked for anyway
  // is refused without touching the mailbox.
  const cautious = new Client({ name: 'velmora-e2e-read-only', version: '1.0.0' });
  await cautious.connect(await newTransport(['--read-only']));
  const offered = (await cautious.listTools()).tools;
  check(offered.length > 0 && offered.length < tools.length, `--read-only offers ${offered.length} of ${tools.length} tools`);
  check(offered.every((t) => t.annotations && t.annotations.readOnlyHint === true), '--read-only offers a tool that writes');
  const kept = messages[6];
  const refused = await cautious.callTool({ name: 'mail_delete', arguments: { 'message-id': kept.id } });
  check(refused.isError === true && /read-only/.test(refused.content[0].text),
    `--read-only let a delete through: ${JSON.stringify(refused.content)}`);
  const after = await cautious.callTool({ name: 'mail_get', arguments: { 'message-id': kept.id } });
  check(!after.isError && after.structuredContent.result.parentFolderId === kept.parentFolderId,
    'a refused delete leaves the message where it was');
  await cautious.close();

  fs.rmSync(work, { recursive: true, force: true });
  console.log(`${tools.length} tools listed and called`);
}

main()
  .catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exitCode = 1;
  })
  .finally(() => {
    for (const server of servers.values()) server.child.kill('SIGTERM');
  });
