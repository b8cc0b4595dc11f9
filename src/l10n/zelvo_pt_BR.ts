<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>common</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Não foi possível gravar em %1</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>o arquivo está marcado como somente leitura</translation>
    </message>
    <message>
        <source>the text is not valid UTF-8 (byte %1 at position %2)</source>
        <translation>o texto não é UTF-8 válido (byte %1 na posição %2)</translation>
    </message>
    <message>
        <source>the character %1 at position %2 cannot be stored in Windows-1252 text</source>
        <translation>o caractere %1 na posição %2 não pode ser guardado em texto Windows-1252</translation>
    </message>
    <message>
        <source>Cannot convert the text to Windows-1252: %1. Remove or replace that character and try again.</source>
        <translation>Não foi possível converter o texto para Windows-1252: %1. Apague ou troque esse caractere e tente de novo.</translation>
    </message>
    <message>
        <source>The value &quot;%1...&quot; holds a NUL byte and cannot be used in an SQL text; correct the record that holds it.</source>
        <translation>O valor &quot;%1...&quot; contém um byte nulo (NUL) e não pode ser usado numa consulta; corrija o registro que o contém.</translation>
    </message>
    <message>
        <source>Cannot build a zero-padded number from a value that is not a finite number.</source>
        <translation>Não é possível gerar um código com zeros à esquerda a partir de um valor que não é um número.</translation>
    </message>
    <message>
        <source>Cannot format the number for a zero-padded code.</source>
        <translation>Não foi possível formatar o número do código com zeros à esquerda.</translation>
    </message>
</context>
<context>
    <name>config</name>
    <message>
        <source>Unable to read %1: %2. Check that the file can be read and try again.</source>
        <translation>Não foi possível ler %1: %2. Verifique se o arquivo pode ser lido e tente de novo.</translation>
    </message>
    <message>
        <source>Unable to read %1: the file is not a valid INI file. Correct it, or remove it and save the settings again.</source>
        <translation>Não foi possível ler %1: o arquivo não está no formato INI. Corrija o arquivo, ou apague-o e grave as configurações de novo.</translation>
    </message>
    <message>
        <source>Out of memory while preparing the configuration file.</source>
        <translation>Faltou memória ao preparar o arquivo de configuração. Feche outros programas e tente de novo.</translation>
    </message>
    <message>
        <source>%1 of connection %2</source>
        <translation>%1 da conexão %2</translation>
    </message>
    <message>
        <source>The value for %1 holds a line break or a NUL character, which the configuration file cannot keep. Remove it and save again.</source>
        <translation>O valor de %1 contém uma quebra de linha ou um caractere nulo (NUL), que o arquivo de configuração não consegue guardar. Apague-o e grave de novo.</translation>
    </message>
    <message>
        <source>The configuration file %1 holds a NUL byte, so saving would lose what follows it. Repair the file (or remove it to start afresh) and save again.</source>
        <translation>O arquivo de configuração %1 contém um byte nulo (NUL); gravar agora perderia o que vem depois dele. Conserte o arquivo (ou apague-o para começar do zero) e grave de novo.</translation>
    </message>
    <message>
        <source>The password typed for connection %1 cannot be stored: once scrambled, its character %2 becomes a line break or an edge blank that the configuration file cannot keep. Change that character and save again.</source>
        <translation>A senha digitada para a conexão %1 não pode ser guardada: depois de cifrado, o caractere %2 vira uma quebra de linha ou um espaço nas pontas, que o arquivo de configuração não guarda. Troque esse caractere e grave de novo.</translation>
    </message>
</context>
<context>
    <name>data</name>
    <message>
        <source>Column %1 has a type the server schema does not know.</source>
        <translation>A coluna %1 tem um tipo que o esquema do servidor não conhece.</translation>
    </message>
    <message>
        <source>Server table %1 has no primary key: give it a natural key or an identity column.</source>
        <translation>A tabela %1 do servidor não tem chave primária: defina uma chave natural ou uma coluna de identidade.</translation>
    </message>
</context>
<context>
    <name>gui</name>
    <message>
        <source>%1 of &quot;%2&quot;</source>
        <translation>%1 da aba &quot;%2&quot;</translation>
    </message>
    <message>
        <source>The field %1 holds a character that the configuration file cannot store (it keeps Windows-1252 text). Remove that character and confirm again.</source>
        <translation>O campo %1 contém um caractere que o arquivo de configuração não consegue guardar (ele usa o texto Windows-1252). Apague esse caractere e confirme de novo.</translation>
    </message>
</context>
<context>
    <name>printout</name>
    <message>
        <source>Unable to start printing the changed-records report: the printer or file refused it.</source>
        <translation>Não foi possível começar a imprimir o relatório de dados alterados: a impressora ou o arquivo recusou. Verifique a impressora e tente de novo.</translation>
    </message>
    <message>
        <source>Printing the changed-records report did not finish: the printer or file refused the pages.</source>
        <translation>A impressão do relatório de dados alterados não terminou: a impressora ou o arquivo recusou as páginas. Verifique a impressora e tente de novo.</translation>
    </message>
    <message>
        <source>Unable to write to %1: check that the folder exists and may be written.</source>
        <translation>Não foi possível gravar em %1: verifique se a pasta existe e se pode ser gravada.</translation>
    </message>
</context>
<context>
    <name>reports</name>
    <message>
        <source>Unable to read %1: %2. Check that the file may be read by this user.</source>
        <translation>Não foi possível ler %1: %2. Verifique se este usuário tem permissão para ler o arquivo.</translation>
    </message>
    <message>
        <source>Unable to read %1: %2. Check that the file may be read by this user and is not locked by another program.</source>
        <translation>Não foi possível ler %1: %2. Verifique se este usuário pode ler o arquivo e se ele não está aberto em outro programa.</translation>
    </message>
</context>
<context>
    <name>sync</name>
    <message>
        <source>The company code &quot;%1&quot; in the configuration file holds a path character; correct the company code in the settings.</source>
        <translation>O código de empresa &quot;%1&quot; no arquivo de configuração contém um caractere de caminho (/, \ ou :); corrija o código da empresa nas Configurações.</translation>
    </message>
    <message>
        <source>The company code &quot;%1&quot; in the configuration file is not a valid folder name; correct the company code in the settings.</source>
        <translation>O código de empresa &quot;%1&quot; no arquivo de configuração não é um nome de pasta válido; corrija o código da empresa nas Configurações.</translation>
    </message>
    <message>
        <source>The export has no count query for table %1.</source>
        <translation>A exportação não tem consulta de contagem para a tabela %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The export has no label for table %1.</source>
        <translation>A exportação não tem texto de andamento para a tabela %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>There is no server connection: connect to the server and export again.</source>
        <translation>Não há conexão com o servidor: use &quot;Conectar Servidor&quot; e exporte de novo.</translation>
    </message>
    <message>
        <source>The origin company&apos;s data folder %1 does not exist: check the origin company of the connection in the settings.</source>
        <translation>A pasta de dados da empresa de origem %1 não existe: confira a empresa de origem da conexão nas Configurações.</translation>
    </message>
    <message>
        <source>The highest code of server table %1 is &quot;%2&quot;, which is not a number, so new rows cannot be numbered after it. Correct that row on the server and export again.</source>
        <translation>O maior código da tabela %1 no servidor é &quot;%2&quot;, que não é um número; por isso os novos registros não podem ser numerados depois dele. Corrija esse registro no servidor e exporte de novo.</translation>
    </message>
    <message>
        <source>No server table receives local table %1.</source>
        <translation>Nenhuma tabela do servidor recebe a tabela local %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 holds a damaged receipt of table %2: &quot;%3&quot;. Check that the local records of that table are on the server, delete that table&apos;s rows from %1 and run the export again.</source>
        <translation>A tabela %1 do servidor contém um recibo danificado da tabela %2: &quot;%3&quot;. Confira se os registros locais dessa tabela estão no servidor, apague as linhas dessa tabela em %1 e exporte de novo.</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 is in the layout of an earlier version of ZELVO Sincronismo and still holds %2 receipt(s) of an export that did not finish. Run the export once more with that earlier version so it settles them, then run this version again.</source>
        <translation>A tabela %1 do servidor está no formato de uma versão anterior do ZELVO Sincronismo e ainda guarda %2 recibo(s) de uma exportação que não terminou. Exporte mais uma vez com a versão anterior para concluí-la e depois use esta versão de novo.</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 is in an earlier layout and could not be replaced: %2
Close the other programs using the server database, or drop that (empty) table as a user allowed to, and run the export again.</source>
        <translation>A tabela %1 do servidor está num formato anterior e não pôde ser substituída: %2
Feche os outros programas que usam o banco do servidor, ou apague essa tabela (vazia) com um usuário que tenha permissão, e exporte de novo.</translation>
    </message>
    <message>
        <source>The server database has no table %1 (the export&apos;s receipts) and it could not be created: %2
Create it with the statement for it in sql/server-schema.sql, or connect as a user allowed to create tables, and run the export again.</source>
        <translation>O banco do servidor não tem a tabela %1 (os recibos da exportação) e ela não pôde ser criada: %2
Crie-a com o comando que está em sql/server-schema.sql, ou conecte com um usuário que possa criar tabelas, e exporte de novo.</translation>
    </message>
    <message>
        <source>The control table %1 (%2) has no record, so the import cannot keep its numbers: have the accounting program recreate it.</source>
        <translation>A tabela de controle %1 (%2) não tem nenhum registro, então a importação não consegue guardar a numeração: peça ao sistema contábil que a recrie.</translation>
    </message>
    <message>
        <source>The server table of accounting entries has no field CODIGO_LC.</source>
        <translation>A tabela de lançamentos contábeis do servidor não tem o campo CODIGO_LC.</translation>
    </message>
    <message>
        <source>The catalogue has no server table %1.</source>
        <translation>O catálogo não tem a tabela %1 do servidor (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The catalogue has no local table %1.</source>
        <translation>O catálogo não tem a tabela local %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The server did not confirm the marks of table %1 after its rows were copied. Run the import again: the rows copied are kept and marked then, none is copied twice.</source>
        <translation>O servidor não confirmou as marcas da tabela %1 depois que os registros foram copiados. Execute a importação de novo: os registros copiados são mantidos e marcados então, nenhum é copiado duas vezes.</translation>
    </message>
    <message>
        <source>The highest code of the local table %1 is &quot;%2&quot;, which is not a whole number, so new records cannot be numbered after it: correct that record&apos;s code in the accounting program and import again.</source>
        <translation>O maior código da tabela local %1 é &quot;%2&quot;, que não é um número inteiro; por isso os novos registros não podem ser numerados depois dele: corrija o código desse registro no sistema contábil e importe de novo.</translation>
    </message>
    <message>
        <source>The import journal %1 could not be %2 (%3): check that the company folder can be written and the disk is not full.</source>
        <translation>O diário de importação %1 não pôde ser %2 (%3): verifique se a pasta da empresa pode ser gravada e se o disco não está cheio.</translation>
    </message>
    <message>
        <source>opened</source>
        <translation>aberto</translation>
    </message>
    <message>
        <source>Another import is running on the company folder %1 (its journal %2 is in use); wait for it to end.</source>
        <translation>Outra importação está em andamento na pasta da empresa %1 (o diário %2 está em uso); espere que ela termine.</translation>
    </message>
    <message>
        <source>read</source>
        <translation>lido</translation>
    </message>
    <message>
        <source>The import journal %1 is damaged at line %2. The previous import cannot be checked: compare the last records of the company&apos;s tables with the server, then delete this file.</source>
        <translation>O diário de importação %1 está danificado na linha %2. A importação anterior não pode ser conferida: compare os últimos registros das tabelas da empresa com o servidor e depois apague esse arquivo.</translation>
    </message>
    <message>
        <source>repaired</source>
        <translation>reparado</translation>
    </message>
    <message>
        <source>written</source>
        <translation>gravado</translation>
    </message>
    <message>
        <source>written to disk</source>
        <translation>gravado no disco</translation>
    </message>
    <message>
        <source>An import journal entry for table %1 is malformed; this is a program fault.</source>
        <translation>Um registro do diário de importação da tabela %1 está malformado; é uma falha do programa, avise o suporte.</translation>
    </message>
    <message>
        <source>The import journal %1 names %2, which this program does not import. The file was not written by this program: compare the last records of the company&apos;s tables with the server, then delete the file.</source>
        <translation>O diário de importação %1 cita %2, que este programa não importa. O arquivo não foi gravado por este programa: compare os últimos registros das tabelas da empresa com o servidor e depois apague o arquivo.</translation>
    </message>
    <message>
        <source>the server table %1</source>
        <translation>a tabela %1 do servidor</translation>
    </message>
    <message>
        <source>the local table %1 for %2</source>
        <translation>a tabela local %1 para %2</translation>
    </message>
    <message>
        <source>a row of %1 without its key</source>
        <translation>um registro de %1 sem a chave</translation>
    </message>
    <message>
        <source>the key column %1 of %2</source>
        <translation>a coluna-chave %1 de %2</translation>
    </message>
    <message>
        <source>Unable to write the run log %1: check that the program&apos;s folder can be written.</source>
        <translation>Não foi possível gravar o relatório %1: verifique se a pasta do programa pode ser gravada.</translation>
    </message>
    <message>
        <source>Unable to write the run log %1: the disk refused the write (is it full?).</source>
        <translation>Não foi possível gravar o relatório %1: o disco recusou a gravação (ele está cheio?).</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexão</translation>
    </message>
    <message>
        <source>Server database</source>
        <translation>Banco do servidor</translation>
    </message>
    <message>
        <source>Origin company&apos;s folder</source>
        <translation>Pasta da empresa de origem</translation>
    </message>
    <message>
        <source>Accounting period</source>
        <translation>Período dos lançamentos contábeis</translation>
    </message>
    <message>
        <source>Destination company&apos;s folder</source>
        <translation>Pasta da empresa de destino</translation>
    </message>
    <message>
        <source>Could not create the file %1 (%2), which keeps two synchronisations of one company from running at once. Check that the company folder exists and that this user may write in it.</source>
        <translation>Não foi possível criar o arquivo %1 (%2), que impede duas sincronizações da mesma empresa ao mesmo tempo. Verifique se a pasta da empresa existe e se este usuário pode gravar nela.</translation>
    </message>
    <message>
        <source>Another export or import of the company in the folder %1 is running, on this or another computer; this run did nothing and changed nothing. Wait for the other to end and try again.</source>
        <translation>Outra exportação ou importação da empresa da pasta %1 está em andamento, neste ou em outro computador; esta execução não fez nem alterou nada. Aguarde o fim da outra e tente de novo.</translation>
    </message>
</context>
<context>
    <name>zelvo-sync</name>
    <message>
        <source>the password is never taken from the command line: set ZELVO_PASSWORD or type it when asked</source>
        <translation>a senha nunca é aceita na linha de comando: defina ZELVO_PASSWORD ou digite-a quando for pedida</translation>
    </message>
    <message>
        <source>unknown option --%1</source>
        <translation>opção desconhecida --%1</translation>
    </message>
    <message>
        <source>--%1 needs a value</source>
        <translation>--%1 precisa de um valor</translation>
    </message>
    <message>
        <source>--%1 is required</source>
        <translation>--%1 é obrigatório</translation>
    </message>
    <message>
        <source>This zelvo-sync was built without the desktop program (ZELVO_BUILD_GUI off), so it cannot write %1; leave out --pdf to print the records.</source>
        <translation>Este zelvo-sync foi compilado sem o programa de janelas (ZELVO_BUILD_GUI desligado), então não consegue gravar %1; tire o --pdf para listar os registros.</translation>
    </message>
    <message>
        <source>Configuration: %1
Reading the origin company&apos;s folder %2</source>
        <translation>Configuração: %1
Lendo a pasta da empresa de origem %2</translation>
    </message>
    <message>
        <source>%1 changed records of %2 written to %3</source>
        <translation>%1 registros alterados de %2 gravados em %3</translation>
    </message>
    <message>
        <source>--%1 &quot;%2&quot; is not a date dd/mm/yyyy</source>
        <translation>--%1 &quot;%2&quot; não é uma data dd/mm/aaaa</translation>
    </message>
    <message>
        <source>Configuration: %1
Exporting from the origin company&apos;s folder %2, period %3 to %4, to the server database %5.
Run log: %6</source>
        <translation>Configuração: %1
Exportando da pasta da empresa de origem %2, período de %3 a %4, para o banco do servidor %5.
Relatório da execução: %6</translation>
    </message>
    <message>
        <source>%1: %2 copied, %3 refused</source>
        <translation>%1: %2 copiado(s), %3 recusado(s)</translation>
    </message>
    <message>
        <source>Configuration: %1
Importing from the server database %2 into the destination company&apos;s folder %3.
Run log: %4</source>
        <translation>Configuração: %1
Importando do banco do servidor %2 para a pasta da empresa de destino %3.
Relatório da execução: %4</translation>
    </message>
    <message>
        <source>%1 -&gt; %2: %3 waiting, %4 appended, %5 marked received</source>
        <translation>%1 -&gt; %2: %3 aguardando, %4 incluído(s), %5 marcado(s) como recebido(s)</translation>
    </message>
    <message>
        <source>, %1 already in the table</source>
        <translation>, %1 já estava(m) na tabela</translation>
    </message>
    <message>
        <source>Interrupted import settled: %1 rows already copied marked, %2 to copy again, %3 kept</source>
        <translation>Importação interrompida resolvida: %1 registro(s) já copiado(s) marcado(s), %2 a copiar de novo, %3 mantido(s)</translation>
    </message>
    <message>
        <source>schema --database DB [--user NAME] [--schema FILE]
      Creates a new server database DB (a file path for the embedded engine, or
      host:path) holding the synchroniser&apos;s tables. The password comes from
      ZELVO_PASSWORD or is asked for; it is never given on the command line.
schema --upgrade --database DB [--user NAME]
      Brings the existing database DB, made by an earlier version, to this version&apos;s
      tables without losing a row, and lists what it changed; run it again if it
      stops midway.</source>
        <translation>schema --database BANCO [--user NOME] [--schema ARQUIVO]
      Cria um banco de dados novo no servidor (um caminho de arquivo para o motor
      embutido, ou servidor:caminho) com as tabelas do sincronismo. A senha vem de
      ZELVO_PASSWORD ou é pedida; nunca é dada na linha de comando.
schema --upgrade --database BANCO [--user NOME]
      Leva o banco de dados BANCO, criado por uma versão anterior, às tabelas desta
      versão sem perder nenhuma linha, e lista o que mudou; se parar no meio, execute
      de novo.</translation>
    </message>
    <message>
        <source>export --connection N [--config FILE] [--from dd/mm/yyyy --to dd/mm/yyyy]
       [--only GROUP,...] [--host HOST] [--database PATH]
      Sends the origin company&apos;s pending records of connection N (1, 2 or 3), as the
      export window does: the groups the configuration enables, narrowed by --only
      (CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS), the
      accounting period (default: yesterday). Configuration from the program&apos;s folder
      or --config; log-on keys of connection N (ZELVO_PASSWORD, when set, gives the
      password); DadosExp.txt beside the program. Exit status 0 when done, 1 on an
      error, 3 when the server refused rows, 4 when a record locked by another user
      stopped the run, 5 when single-sided entries held the accounting entries back.</source>
        <translation>export --connection N [--config ARQUIVO] [--from dd/mm/aaaa --to dd/mm/aaaa]
       [--only GRUPO,...] [--host SERVIDOR] [--database CAMINHO]
      Envia os registros pendentes da empresa de origem da conexão N (1, 2 ou 3), como
      a janela de exportação: os grupos que a configuração libera, reduzidos por --only
      (CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS), e o
      período dos lançamentos contábeis (padrão: ontem). Configuração da pasta do
      programa ou de --config; dados de acesso da conexão N (ZELVO_PASSWORD, quando
      definida, dá a senha); DadosExp.txt ao lado do programa. Código de saída 0 quando
      termina, 1 num erro, 3 quando o servidor recusou registros, 4 quando um registro
      em uso por outro usuário parou a execução, 5 quando lançamentos com partida única
      seguraram os lançamentos contábeis.</translation>
    </message>
    <message>
        <source>changed --connection N [--config FILE] [--pdf FILE]
      Lists the origin company&apos;s records changed locally and still waiting to be sent
      (ST_SINC &quot;A&quot;), as the Dados Alterados command does: kind, code, description.
      --pdf writes the printed report (letter paper) to FILE instead. Configuration
      and origin company&apos;s folder as for export.</source>
        <translation>changed --connection N [--config ARQUIVO] [--pdf ARQUIVO]
      Lista os registros da empresa de origem alterados localmente que ainda esperam
      envio (ST_SINC &quot;A&quot;), como o comando Dados Alterados: tipo, código, descrição.
      --pdf grava o relatório impresso (papel carta) em ARQUIVO. Configuração e pasta
      da empresa de origem como na exportação.</translation>
    </message>
    <message>
        <source>import --connection N [--product TOVALI|MIRUTE] [--only GROUP,...] [--config FILE]
       [--host HOST] [--database PATH] [--rows-per-commit N]
      Receives the rows waiting on the server into the destination company&apos;s folder
      (drive root, SIS/FIRMA or MIRU/FIRMA, DESTINO&lt;N&gt;), as the import window does.
      Configuration from the program&apos;s folder or --config; log-on keys of connection N
      (ZELVO_PASSWORD, when set, gives the password); DadosImp.txt beside the program.
      GROUP: CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS.
      --rows-per-commit: rows copied between two forced writes to disk and commits
      of their marks (default 1000; fewer hold the server rows for less time).
      Exit status 1 when anything failed or the server refused a mark.</source>
        <translation>import --connection N [--product TOVALI|MIRUTE] [--only GRUPO,...] [--config ARQUIVO]
       [--host SERVIDOR] [--database CAMINHO] [--rows-per-commit N]
      Recebe os registros que esperam no servidor na pasta da empresa de destino
      (raiz do disco, SIS/FIRMA ou MIRU/FIRMA, DESTINO&lt;N&gt;), como a janela de importação.
      Configuração da pasta do programa ou de --config; dados de acesso da conexão N
      (ZELVO_PASSWORD, quando definida, dá a senha); DadosImp.txt ao lado do programa.
      GRUPO: CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS.
      --rows-per-commit: registros copiados entre duas gravações forçadas em disco e a
      confirmação das suas marcas no servidor (padrão 1000; menos prende os registros do
      servidor por menos tempo).
      Código de saída 1 quando algo falhou ou o servidor recusou uma marca.</translation>
    </message>
    <message>
        <source>Usage: zelvo-sync VERB [OPTIONS]

Verbs:
</source>
        <translation>Uso: zelvo-sync COMANDO [OPÇÕES]

Comandos:
</translation>
    </message>
    <message>
        <source>Usage: zelvo-sync </source>
        <translation>Uso: zelvo-sync </translation>
    </message>
    <message>
        <source>Nothing is lost: correct the cause above and run the same command again; it carries on from where this run stopped.</source>
        <translation>Nada foi perdido: corrija a causa acima e execute o mesmo comando de novo; ele continua de onde esta execução parou.</translation>
    </message>
    <message>
        <source>zelvo-sync: unknown verb &quot;%1&quot;</source>
        <translation>zelvo-sync: comando desconhecido &quot;%1&quot;</translation>
    </message>
    <message>
        <source>No password: set the environment variable ZELVO_PASSWORD, or run the command from a terminal to be asked for it.</source>
        <translation>Sem senha: defina a variável de ambiente ZELVO_PASSWORD, ou execute o comando num terminal para que ela seja pedida.</translation>
    </message>
    <message>
        <source>Password for %1: </source>
        <translation>Senha de %1: </translation>
    </message>
    <message>
        <source>Cannot tell where zelvo-sync is installed: %1</source>
        <translation>Não foi possível saber onde o zelvo-sync está instalado: %1</translation>
    </message>
    <message>
        <source>--connection must be 1, 2 or 3</source>
        <translation>--connection deve ser 1, 2 ou 3</translation>
    </message>
    <message>
        <source>--rows-per-commit must be a whole number from 1 to 1000000</source>
        <translation>--rows-per-commit deve ser um número inteiro de 1 a 1000000</translation>
    </message>
    <message>
        <source>There is no configuration file %1: save the settings in the program first, or name one with --config.</source>
        <translation>Não existe o arquivo de configuração %1: grave as Configurações no programa primeiro, ou indique um com --config.</translation>
    </message>
    <message>
        <source>--only: unknown group &quot;%1&quot; (groups: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, ENTRADAS, SAIDAS, BANCOS)</source>
        <translation>--only: grupo desconhecido &quot;%1&quot; (grupos: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, ENTRADAS, SAIDAS, BANCOS)</translation>
    </message>
    <message>
        <source>Group %1 is not enabled for connection %2 in the configuration; it is left out.</source>
        <translation>O grupo %1 não está liberado para a conexão %2 na configuração; ele fica de fora.</translation>
    </message>
    <message>
        <source>--user is required for a database on a server</source>
        <translation>--user é obrigatório para um banco num servidor</translation>
    </message>
    <message>
        <source>Cannot read the schema file %1.</source>
        <translation>Não foi possível ler o arquivo de esquema %1.</translation>
    </message>
    <message>
        <source>Created the server database %1 with %2 tables.</source>
        <translation>Banco do servidor %1 criado com %2 tabelas.</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation>argumento inesperado &quot;%1&quot;</translation>
    </message>
    <message>
        <source>, %1 left waiting</source>
        <translation>, %1 continua(m) aguardando</translation>
    </message>
    <message>
        <source>--%1 takes no value</source>
        <translation>--%1 não leva valor</translation>
    </message>
    <message>
        <source>The database %1 already has this version&apos;s tables; nothing was changed.</source>
        <translation>O banco de dados %1 já tem as tabelas desta versão; nada foi alterado.</translation>
    </message>
    <message>
        <source>Database %1 upgraded:</source>
        <translation>Banco de dados %1 atualizado:</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::RunDialog</name>
    <message>
        <source>Synchronisation stopped by an error: see the message, correct its cause and run again.</source>
        <translation>Sincronização interrompida por um erro: leia a mensagem, corrija a causa e execute de novo.</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::TfrmConexao</name>
    <message>
        <source>Choose connection 1, 2 or 3 and confirm again.</source>
        <translation>Escolha a Conexão 1, 2 ou 3 e confirme de novo.</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::TfrmPrincipal</name>
    <message>
        <source>Synchronisation</source>
        <translation>Sincronismo</translation>
    </message>
</context>
<context>
    <name>server</name>
    <message>
        <source>The server did not answer for %1 seconds and the connection was closed (the network may have stopped). Nothing is lost: check the network and run again; the next run carries on from where this one stopped. On a slow link, give the connection a longer wait (TEMPOLIMITE in the settings file).</source>
        <translation>O servidor não respondeu em %1 segundos e a conexão foi encerrada (a rede pode ter parado). Nada se perdeu: verifique a rede e execute de novo; a próxima execução continua de onde esta parou. Numa rede lenta, dê à conexão uma espera maior (TEMPOLIMITE no arquivo de configuração).</translation>
    </message>
    <message>
        <source>The database %1 is open in another program on this computer (an export or import running now, or a Firebird server using the file). Wait for it to end and try again; several workstations share a database through the Firebird server, not the file.</source>
        <translation>O banco de dados %1 está aberto por outro programa neste computador (uma exportação ou importação em andamento, ou um servidor Firebird usando o arquivo). Aguarde o fim dele e tente de novo; várias estações compartilham um banco de dados pelo servidor Firebird, não pelo arquivo.</translation>
    </message>
</context>
</TS>
