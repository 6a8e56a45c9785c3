// Cancels a bulk action of `velmora mcp` through the official TypeScript SDK
// client: the call's AbortSignal fires at its first progress notification,
// which makes the SDK send notifications/cancelled. A ping answered after that
// shows the server has read the cancellation; the script then says so on
// standard output ({"cancelled":true}) for the test, which lets the Graph
// double go on and checks what was sent, and closes the session, which ends
// only once the server has finished with the call.
//
//   node sdk_bulk_cancel.cjs SDK_PREFIX VELMORA_BINARY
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
  const transport = new StdioClientTransport({
    command: velmora, args: ['mcp', '--no-confirm'], env: process.env, stderr: 'inherit',
  });
  const client = new Client({ name: 'velmora-cancel', version: '1.0.0' });
  await client.connect(transport);
  const controller = new AbortController();
  const progress = [];
  let outcome = 'answered';
  try {
    await client.callTool({ name: 'mail_bulk', arguments: { action: 'delete', folder: 'inbox', apply: true } }, undefined, {
      signal: controller.signal,
      onprogress: (p) => {
        progress.push(p);
        controller.abort();
      },
    });
  } catch (e) {
    outcome = 'aborted';
  }
  check(outcome === 'aborted', 'the bulk action was answered before it could be cancelled');
  check(progress.length > 0, 'no progress came');
  await client.ping();
  console.log(JSON.stringify({ cancelled: true }));
  await client.close();
  console.log(JSON.stringify({ closed: true }));
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
