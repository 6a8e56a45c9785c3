// A client-side stand-in that holds the bearer token of `velmora mcp --http` and
// adds it to every request it passes on, for test clients that cannot send
// headers of their own (the conformance suite). Host and Origin naming the proxy
// are rewritten to name the server; any other Host or Origin passes unchanged,
// so the server's own checks still judge them.
// Usage: node token_proxy.cjs SERVER_PORT TOKEN_FILE — prints the proxy's port.
'use strict';
const http = require('http');
const fs = require('fs');

const target = Number(process.argv[2]);
const token = fs.readFileSync(process.argv[3], 'utf8').trim();

const server = http.createServer((req, res) => {
  const own = server.address().port;
  const headers = { ...req.headers, authorization: `Bearer ${token}` };
  for (const name of ['127.0.0.1', 'localhost', '[::1]']) {
    if (headers.host === `${name}:${own}`) headers.host = `${name}:${target}`;
    if (headers.origin === `http://${name}:${own}`) headers.origin = `http://${name}:${target}`;
  }
  const upstream = http.request(
    { host: '127.0.0.1', port: target, method: req.method, path: req.url, headers },
    (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
  upstream.on('error', () => res.destroy());
  res.on('close', () => upstream.destroy());
  req.pipe(upstream);
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
