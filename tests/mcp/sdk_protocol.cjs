// Drives an MCP server over stdio with the official TypeScript SDK's client to
// check the protocol around a call (the SDK speaks the handshake era; it does
// not speak the stateless revision): progress reported to the caller, calls
// answered as they finish, a call cancelled through an AbortSignal stopping on
// the server, and the user asked through the client's elicitation handler,
// accepting once and declining once. The server is velmora's own session with
// the fixture tools (count, wait, write_file).
//
//   node sdk_protocol.cjs SDK_PREFIX SERVER SCRATCH_DIR
// Exit status 0 when every step held; the failing step on standard error otherwise.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const [sdkPrefix, server, scratch] = process.argv.slice(2);
const sdk = createRequire(path.join(path.resolve(sdkPrefix), 'node_modules', '.package-lock.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
const { ElicitRequestSchema } = sdk('@modelcontextprotocol/sdk/types.js');

function check(condition, what) {
  if (!condition) throw new Error(what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  const transport = new StdioClientTransport({ command: server, args: [], env: process.env, stderr: 'inherit' });
  const client = new Client({ name: 'velmora-protocol', version: '1.0.0' }, { capabilities: { elicitation: {} } });
  const questions = [];
  let answer = 'accept';
  client.setRequestHandler(ElicitRequestSchema, async (request) => {
    questions.push(request.params);
    return answer === 'accept' ? { action: 'accept', content: {} } : { action: answer };
  });
  await client.connect(transport);
  // Listing first lets the SDK check every structuredContent against its outputSchema.
  const { tools } = await client.listTools();
  check(tools.length === 3, `${tools.length} fixture tools listed`);

  // Progress, increasing, with its total, for a call that asked for it. The
  // SDK hands notifications to their handler a turn later than responses, so
  // the last one, sent just before the answer, may reach the caller after the
  // call is over (and be dropped): the steps are spaced, and all but the last
  // must arrive.
  const seen = [];
  const counted = await client.callTool({ name: 'count', arguments: { to: 5, pause_ms: 40 } }, undefined, {
    onprogress: (p) => seen.push(p),
  });
  check(counted.structuredContent.counted === 5, 'count reached 5');
  check(seen.length >= 4, `${seen.length} progress notifications for 5 steps`);
  seen.forEach((p, i) => {
    check(p.total === 5 && (i === 0 || p.progress > seen[i - 1].progress), `progress ${JSON.stringify(p)}`);
    check(typeof p.message === 'string' && p.message.includes('of 5'), `progress message ${p.message}`);
  });

  // Calls side by side: the quick one is answered before the slow one.
  const order = [];
  await Promise.all([
    client.callTool({ name: 'wait', arguments: { ms: 1200 } }).then((r) => order.push(['wait', r])),
    client.callTool({ name: 'count', arguments: { to: 1 } }).then((r) => order.push(['count', r])),
  ]);
  check(order.map((o) => o[0]).join() === 'count,wait', `answered in the order ${order.map((o) => o[0]).join()}`);
  check(order[1][1].structuredContent.stopped === false, 'the slow call ran to its end');

  // A cancelled call stops on the server: it writes how far it got.
  const where = path.join(scratch, 'count-reached');
  const controller = new AbortController();
  let aborted = false;
  try {
    await client.callTool({ name: 'count', arguments: { to: 100000, pause_ms: 5, path: where } }, undefined, {
      signal: controller.signal,
      onprogress: () => controller.abort(),
    });
  } catch (e) {
    aborted = true;
  }
  check(aborted, 'the cancelled call was not answered as done');
  for (let i = 0; i < 100 && !fs.existsSync(where); i++) await sleep(50);
  check(fs.existsSync(where), 'the cancelled call did not stop on the server');
  const reached = Number(fs.readFileSync(where, 'utf8'));
  check(reached > 0 && reached < 100000, `the cancelled call stopped at ${reached}`);

  // Asking the user: accepted writes, declined does not.
  for (const [choice, file, written] of [
    ['accept', 'accepted.txt', true],
    ['decline', 'declined.txt', false],
  ]) {
    answer = choice;
    const target = path.join(scratch, file);
    const r = await client.callTool({ name: 'write_file', arguments: { path: target, text: 'hello' } });
    check(r.structuredContent.written === written, `${choice}: written ${r.structuredContent.written}`);
    check(fs.existsSync(target) === written, `${choice}: the file ${written ? 'is missing' : 'was written'}`);
    check(questions.length > 0 && questions[questions.length - 1].message.includes(target), 'the question names the file');
  }
  check(questions.length === 2, `${questions.length} questions asked`);

  // The session still answers after all this.
  const last = await client.callTool({ name: 'count', arguments: { to: 2 } });
  check(last.structuredContent.counted === 2, 'a last call');
  await client.close();
  console.log('protocol checks passed');
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
