'use strict';
// node-thermal-printer printing to the simulator over its own network connection, as a
// point-of-sale program using it would; the paper read back as a person would read it.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { ThermalPrinter, PrinterTypes, CharacterSet } = require('node-thermal-printer');
const h = require('./lib/harness');

// Prints what build() puts on a printer of 48 columns, then a cut; gives the simulator.
async function print(t, build) {
    const sim = await h.Sim.start(t);
    const printer = new ThermalPrinter({
        type: PrinterTypes.EPSON,
        interface: `tcp://127.0.0.1:${sim.port}`,
        characterSet: CharacterSet.PC858_EURO,
        width: 48,
    });
    build(printer);
    printer.cut();
    await printer.execute();
    return sim;
}

test('node-thermal-printer: text, columns, the euro sign, EAN-13, CODE-128 and QR read back', { timeout: 60000 }, async t => {
    const sim = await print(t, printer => {
        printer.alignCenter();
        printer.setTextDoubleHeight();
        printer.bold(true);
        printer.println('CAFE TALO');
        printer.bold(false);
        printer.setTextNormal();
        printer.alignLeft();
        // A table of three columns: half, a quarter and a quarter of the 48 characters.
        printer.tableCustom([
            { text: 'Bagel', align: 'LEFT', width: 0.5 },
            { text: '2', align: 'CENTER', width: 0.25 },
            { text: '3.40', align: 'RIGHT', width: 0.25 },
        ]);
        printer.tableCustom([
            { text: 'Espresso', align: 'LEFT', width: 0.5 },
            { text: '1', align: 'CENTER', width: 0.25 },
            { text: '12.00', align: 'RIGHT', width: 0.25 },
        ]);
        printer.drawLine();
        printer.leftRight('Total', '\u20ac15.40');
        printer.alignCenter();
        printer.printBarcode('400638133393', 67, { hriPos: 2, width: 3, height: 80 }); // EAN-13
        printer.newLine();
        printer.code128('TALO-2024', { hriPos: 2, width: 2, height: 80 });
        printer.newLine();
        printer.printQR('https://example.org/q/7', { cellSize: 6 });
        printer.newLine();
    });
    const picture = await sim.picture(1);

    const words = h.readWords(picture);
    h.near((h.findWord(words, 'CAFE').left + h.findWord(words, 'TALO').right) / 2, h.PAPER_WIDTH / 2, 16,
        'the centred title\'s middle');
    for (const [item, count, amount] of [['Bagel', '2', '3.40'], ['Espresso', '1', '12.00']]) {
        const itemWord = h.findWord(words, item);
        h.near(itemWord.left, 0, 12, `"${item}" starts at the left edge`);
        const countWord = words.find(w => w.text === count && Math.abs(w.top - itemWord.top) < 12);
        assert.ok(countWord, `the count "${count}" is on the line of "${item}": ${JSON.stringify(words)}`);
        // The middle column is characters 24 to 35; its text is centred in them.
        h.near((countWord.left + countWord.right) / 2, 30.5 * 12, 12, `the count of "${item}" in its column`);
        const amountWord = h.findWord(words, amount);
        h.near(amountWord.right, h.PAPER_WIDTH, 12, `"${amount}" ends at the right edge`);
        h.near(amountWord.top, itemWord.top, 12, `"${amount}" is on the line of "${item}"`);
    }
    const total = h.findWord(words, '\u20ac15.40');
    h.near(total.right, h.PAPER_WIDTH, 12, 'the total ends at the right edge');

    const codes = h.readCodes(picture).map(c => `${c.type}:${c.data}`).sort();
    assert.deepEqual(codes, ['CODE-128:TALO-2024', 'EAN-13:4006381333931', 'QR-Code:https://example.org/q/7']);
    for (const symbol of h.readSymbols(picture, ['EAN13', 'Code128'])) {
        h.near((symbol.left + symbol.right) / 2, h.PAPER_WIDTH / 2, 16, `the middle of the ${symbol.format}`);
    }
    // Each barcode's readable line shows what the printer prints, the check digit included.
    const text = h.readText(picture);
    assert.match(text, /4006381333931/);
    assert.match(text, /talo-2024/);
});

test('node-thermal-printer: PDF417 and MaxiCode decode back', { timeout: 60000 }, async t => {
    // Each on a receipt of its own: this zxing-cpp finds a MaxiCode only where it is the only ink.
    const sim = await print(t, printer => {
        printer.alignCenter();
        printer.pdf417('TALO PDF417 0123456789', { width: 3, rowHeight: 3 });
        printer.newLine();
        printer.cut();
        printer.maxiCode('TALO MAXICODE 42');
        printer.newLine();
    });
    const read = async number => h.readSymbols(await sim.picture(number)).map(s => `${s.format}:${s.text}`);
    assert.deepEqual(await read(1), ['PDF417:TALO PDF417 0123456789']);
    assert.deepEqual(await read(2), ['MaxiCode:TALO MAXICODE 42']);
});
