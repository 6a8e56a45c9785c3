// Drives `velmora mcp --http 0` with the official TypeScript SDK's client over
// Streamable HTTP, with the bearer token from the file the server names: the
// tools listed, read tools called (the SDK checks every structuredContent
// against the tool's outputSchema), calls at once on one session, a wrong token
// refused, the session ended with DELETE, and progress received as it comes
// (from the test-only server with the conformance fixtures).
//
//   node sdk_http.cjs SDK_PREFIX VELMORA_BINARY FIXTURES_BINARY
// Exit status 0 when every step held; the failing step on standard error otherwise.
'use strict';
const path = require('node:path');
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const { createRequire } = require('node:module');

const [sdkPrefix, velmora, fixtures] = process.argv.slice(2);
const sdk = createRequire(path.join(path.resolve(sdkPrefix), 'node_modules', '.package-lock.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = sdk('@modelcontextprotocol/sdk/client/streamableHttp.js');

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const servers = [];

// Starts binary `mcp --http 0`; resolves to its URL and token once it says where they are.
function start(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['mcp', '--http', '0'], { env: process.env, stdio: ['ignore', 'pipe', 'pipe'] });
    servers.push(child);
    let err = '';
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => {
      err += d;
      const port = /serving http:\/\/127\.0\.0\.1:(\d+)\/mcp/.exec(err);
      const file = /the bearer token is in (.*)\n/.exec(err);
      if (port && file) {
        resolve({
          url: new URL(`http://127.0.0.1:${port[1]}/mcp`),
          token: fs.readFileSync(file[1], 'utf8').trim(),
          stdout: () => out,
        });
      }
    });
    child.on('exit', (code) => reject(new Error(`${binary} ended (${code}) before serving: ${err}`)));
  });
}

async function connect(server, token) {
  const transport = new StreamableHTTPClientTransport(server.url, {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: 'velmora-e2e-http', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport };
}

async function main() {
  const server = await start(velmora);
  const { client, transport } = await connect(server, server.token);
  check(client.getServerVersion().name === 'velmora', 'server name');
  check(typeof transport.sessionId === 'string' && transport.sessionId.length >= 32, 'no Mcp-Session-Id');

  const { tools } = await client.listTools();
  check(tools.length > 0 && tools.every((t) => t.outputSchema), 'tools listed with their output schemas');
  const callOk = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    check(!r.isError, `${name} failed: ${JSON.stringify(r.content)}`);
    check(r.structuredContent && typeof r.structuredContent === 'object', `${name}: no structuredContent`);
    return r.structuredContent;
  };
  await callOk('accounts_list', {});
  const messages = (await callOk('mail_list', { top: 3 })).items;
  check(messages.length === 3, `mail_list top 3 returned ${messages.length}`);
  const got = (await callOk('mail_get', { 'message-id': messages[0].id })).result;
  check(got.id === messages[0].id, 'mail_get returned another message');
  const events = (await callOk('calendar_list', {})).items;
  check(events.length > 0, 'no events');

  // Calls at once on the one session, each answered with its own result.
  const folders = await Promise.all(Array.from({ length: 20 }, () => callOk('folders_list', {})));
  check(folders.every((f) => JSON.stringify(f) === JSON.stringify(folders[0])), 'calls at once disagree');

  // Another token gets nowhere.
  let refused;
  try {
    await connect(server, server.token.replace(/.$/, (c) => (c === 'A' ? 'B' : 'A')));
  } catch (e) {
    refused = e;
  }
  check(refused && refused.code === 401, `a wrong token was not refused with 401: ${refused}`);

  // The session ends with DELETE; its id is then unknown.
  const ended = transport.sessionId;
  await transport.terminateSession();
  const res = await fetch(server.url, {
    method: 'POST',
    headers: {
      Authorization: `Bearer ${server.token}`,
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      'Mcp-Session-Id': ended,
    },
    body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'tools/list' }),
  });
  check(res.status === 404, `a call after DELETE was answered ${res.status}`);
  await client.close();
  check(server.stdout() === '', 'standard output carries nothing over HTTP');

  // Progress, received while the call runs (an event stream before the answer).
  const withFixtures = await start(fixtures);
  const second = await connect(withFixtures, withFixtures.token);
  const seen = [];
  const r = await second.client.callTool({ name: 'test_tool_with_progress', arguments: {} }, undefined, {
    onprogress: (p) => seen.push(p.progress),
  });
  check(!r.isError, 'the progress tool failed');
  check(JSON.stringify(seen) === '[0,50,100]', `progress seen: ${JSON.stringify(seen)}`);
  await second.client.close();

  console.log(`${tools.length} tools listed over HTTP; calls, refusals, the session's end and progress held`);
}

main()
  .catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exitCode = 1;
  })
  .finally(() => {
    for (const s of servers) s.kill('SIGTERM');
  });
