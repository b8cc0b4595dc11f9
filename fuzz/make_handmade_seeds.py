#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpus (fuzz/corpus/<target>/hand-*).

The real sample files in the corpus come from tests/fixtures/xbase; the engine-built index
files from the fuzz_make_seeds program. These cover what neither has: every field type of the
older tables, dBASE III memo pointers, Visual FoxPro varchar and NULL bits, headers that count
records the file does not hold, odd memo block sizes, and hand-written expressions and
configuration files. Run it from anywhere; it rewrites its own files only.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("cp1252")
    path = os.path.join(CORPUS, target, "hand-" + name)
    with open(path, "wb") as f:
        f.write(data)


def table(version, fields, records, flags=0, count=None, backlink=False, nullflags=0):
    """fields: (name, type, length, decimals, field flags); records: bytes without the flag."""
    descriptors = b""
    offset = 1
    all_fields = list(fields)
    if nullflags:
        all_fields.append(("_NullFlags", "0", nullflags, 0, 0x05))
    for name, ftype, length, decimals, fflags in all_fields:
        descriptors += struct.pack(
            "<11scIBBB13s", name.encode("ascii"), ftype.encode("ascii"), offset, length,
            decimals, fflags, b"\0" * 13)
        offset += length
    record_length = offset
    header_length = 32 + len(descriptors) + 1 + (263 if backlink else 0)
    n = len(records) if count is None else count
    header = struct.pack("<B3BIHH16sBB2s", version, 124, 5, 17, n, header_length,
                         record_length, b"\0" * 16, flags, 0x03, b"\0\0")
    body = b"".join(r if len(r) == record_length else r.ljust(record_length, b" ")
                    for r in records)
    return header + descriptors + b"\x0d" + (b"\0" * 263 if backlink else b"") + body + b"\x1a"


def dbf_seeds():
    every = [("NOME", "C", 10, 0, 0), ("VALOR", "N", 8, 2, 0), ("TAXA", "F", 6, 3, 0),
             ("DATA", "D", 8, 0, 0), ("ATIVO", "L", 1, 0, 0), ("ST_SINC", "C", 1, 0, 0)]
    write("dbf_reader", "foxpro2-every-type.dbf", table(0x03, every, [
        b" Jo\xe3o      " + b" 1234.50" + b" 0.125" + b"20240229" + b"T" + b" ",
        b"*Apagado   " + b"   -3.00" + b"      " + b"        " + b"?" + b"S",
        b" Z\xe9        " + b"        " + b"1e3   " + b"19991231" + b"f" + b"A",
    ]))
    write("dbf_reader", "header-counts-more.dbf", table(0x03, every[:2], [
        b" um        " + b"    1.00",
        b" dois      " + b"    2.00",
    ], count=10))
    memo = [("NOME", "C", 6, 0, 0), ("OBS", "M", 10, 0, 0)]
    write("dbf_reader", "dbase3-dbt-memo.dbf", table(0x83, memo, [
        b" a     " + b"         1",
        b" b     " + b"         2",
        b" c     " + b"          ",
        b" d     " + b"       999",
    ]))
    write("dbf_reader", "foxpro2-fpt-memo.dbf", table(0xF5, memo, [
        b" a     " + b"         8",
        b" b     " + b"         9",
        b" c     " + b"        10",
        b" d     " + b"0000000x12",
    ]))
    vfp = [("CODIGO", "I", 4, 0, 0x0C), ("NOME", "V", 10, 0, 0x02), ("BIN", "Q", 6, 0, 0),
           ("PRECO", "Y", 8, 4, 0), ("QUANDO", "T", 8, 0, 0x02), ("TAXA", "B", 8, 2, 0),
           ("OBS", "M", 4, 0, 0x02)]

    def vfp_record(code, name, name_null, price, day, millis, rate, memo_block, flags_byte):
        name_bytes = name.ljust(10, b"\0")
        return (b" " + struct.pack("<i", code) + name_bytes + b"ab\0\0\0\x02" +
                struct.pack("<q", price) + struct.pack("<ii", day, millis) +
                struct.pack("<d", rate) + struct.pack("<I", memo_block) + bytes([flags_byte]))

    write("dbf_reader", "vfp9-varchar-nullflags.dbf", table(0x32, vfp, [
        vfp_record(1, b"curto\x05", False, 123400, 2460000, 3600000, 0.1, 8, 0x01),
        vfp_record(2, b"", True, -5, 0, 0, -2.5, 0, 0x1E),
        vfp_record(-7, b"0123456789", False, 2**62, 1721426, 86399999, 1e300, 9, 0x00),
    ], flags=0x02, backlink=True, nullflags=1))


def memo_seeds():
    dbt = bytearray(512 * 4)
    struct.pack_into("<I", dbt, 0, 4)
    dbt[512:512 + 12] = b"memo um\x1a\x1a\0\0\0"
    dbt[1024:1024 + 600 - 512] = b"x" * 88
    dbt[1536:1536 + 9] = b"\xe1\xe9\xed\x1a\x1a\0\0\0\0"
    write("fpt_reader", "dbase3.dbt", bytes(dbt))

    def fpt(block_size, memos, next_free=None):
        out = bytearray(512)
        struct.pack_into(">H", out, 6, block_size)
        for block, kind, text in memos:
            at = block * block_size
            if len(out) < at:
                out.extend(b"\0" * (at - len(out)))
            data = struct.pack(">II", kind, len(text)) + text
            end = at + len(data)
            end += (-end) % block_size
            if len(out) < end:
                out.extend(b"\0" * (end - len(out)))
            out[at:at + len(data)] = data
        free = next_free if next_free is not None else (len(out) + block_size - 1) // block_size
        struct.pack_into(">I", out, 0, free)
        return bytes(out)

    write("fpt_reader", "blocksize-64.fpt",
          fpt(64, [(8, 1, b"Observa\xe7\xf5es"), (9, 0, b"\x89PNG\r\n\x1a\n"),
                   (10, 2, b"ole" * 30)]))
    write("fpt_reader", "blocksize-1.fpt", fpt(1, [(512, 1, b"um"), (522, 1, b"dois")]))
    write("fpt_reader", "blocksize-512-next-inside.fpt", fpt(512, [(1, 1, b"x" * 700)], 1))


EXPRESSIONS = [
    "ST_SINC = ' '",
    "ST_SINC <> 'S' and ST_SINC <> 'A'",
    "ST_SINC # 'E' .AND. .NOT. DELETED()",
    "UPPER(L_NAME+F_NAME)",
    "DTOS(BORN)+STR(ID,8)",
    "STR(GRADE,5,2)+PADR(ALLTRIM(F_NAME),10)",
    "BINTOC(REGIONID)+STR(AGE,2)",
    "IIF(EMPTY(NOTE), 'vazio', NOTE)",
    "NVL(NOTE, SPACE(12)) == 'nota 1'",
    "BORN >= {^2000-01-01} AND BORN < {}",
    "SUBSTR(F_NAME, 2, 3) $ 'abc'",
    "INLIST(AGE, 1, 2, 3) OR BETWEEN(GRADE, 10.5, 50)",
    "VAL(STR(AGE)) * 2 ** 3 % 7 - -1 / 4",
    "PADL(ALLTRIM(L_NAME), 20, '*') + PADC(F_NAME, 17, [-])",
    "TTOC(SEEN, 1) + DTOC(BORN, 1)",
    "YEAR(BORN) > 1950 .AND. MONTH(BORN) = 2 .OR. DAY(BORN) != 29",
    "ROUND(PRICE * 2, 2) + INT(RATE / 3) + ABS(REGIONID) ^ 2",
    "!ACTIVE .OR. ACTIVE = .T. .AND. ISNULL(NOTE) = .F.",
    "CHR(65) + SPACE(3) + REPLICATE('x', 4) + LOWER(LTRIM(RTRIM(TRIM(F_NAME))))",
    "LEFT(L_NAME, 5) + RIGHT(F_NAME, 3) + \"dupla\" + [colchete]",
    ".NULL.",
    "REGIONID",
    "PRICE",
    "SEEN",
    "upper(l_name) = 'CONCEI\xc7\xc3O'",
]

CONFIGS = {
    "typical.ini": (
        "[CONEXAO1]\r\nSERVERNAME1=servidor\r\nBASE1=C:\\ZELVO\\DADOS.FDB\r\nNAME1=SYSDBA\r\n"
        "CHAVE1=\xa3\xbd\xb0\xbc\r\nORIGEM1=001\r\nDESTINO1=002\r\nCLIENTES=S\r\nFORNECED=N\r\n"
        "SIRBMOV=S\r\nSIPGMOV=S\r\nCTLANCAM=N\r\nCOB2=N\r\nCOBRANCA=S\r\nSIBOLETO=N\r\n"
        "ENTRADAS=S\r\nSAIDAS=S\r\nBANCOS=N\r\n\r\n[CONEXAO3]\r\nCTLANCAM=S\r\n\r\n"
        "[MODULO]\r\nEXPORTACAO=S\r\nIMPORTACAO=s\r\n"),
    "comments-and-case.ini": (
        "; configura\xe7\xe3o feita \xe0 m\xe3o\n[conexao2]\nbase2 =  /dados/base.fdb  \n"
        "Name2=\xe9lio\n# coment\xe1rio\nOrigem2=\nDESTINO2=003\nDESTINO2=004\n"
        "[Modulo]\nImportacao=S\n[OUTRA]\nCHAVE=valor=com=iguais\n; fim\n\n; fim de verdade\n"),
    "no-sections.ini": "BASE1=x\nsolto\n[\n]\n[CONEXAO1\nNAME1=y\n=vazio\n",
}


def main():
    for target in ("dbf_reader", "fpt_reader", "expression_parser", "config_reader"):
        os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    dbf_seeds()
    memo_seeds()
    for i, text in enumerate(EXPRESSIONS, 1):
        write("expression_parser", "%02d.txt" % i, text)
    for name, text in CONFIGS.items():
        write("config_reader", name, text)


if __name__ == "__main__":
    main()
