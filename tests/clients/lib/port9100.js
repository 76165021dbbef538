'use strict';
// Loaded into receiptio before it runs (node --require): receiptio always connects to port 9100,
// the raw printing port, and the tests' simulator listens on a port of their own, so a
// connection to 9100 goes to TALO_CLIENTS_PRINTER_PORT instead. Nothing else changes: the bytes
// on the connection are receiptio's own.
const net = require('node:net');

const target = Number(process.env.TALO_CLIENTS_PRINTER_PORT);
if (!Number.isInteger(target) || target <= 0) {
    throw new Error('TALO_CLIENTS_PRINTER_PORT must give the simulator\'s port');
}
const connect = net.connect;
net.connect = net.createConnection = function redirected(...args) {
    if (args[0] === 9100) {
        args[0] = target;
    } else if (args[0] && typeof args[0] === 'object' && args[0].port === 9100) {
        args[0] = { ...args[0], port: target };
    }
    return connect.apply(this, args);
};
