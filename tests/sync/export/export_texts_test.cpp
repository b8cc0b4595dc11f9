#include "sync/export/export_texts.h"

#include <gtest/gtest.h>

#include "common/error.h"

namespace zelvo::sync {
namespace {

const Date kStart{2013, 3, 1};
const Date kEnd{2013, 3, 31};

TEST(ExportTexts, CountQueriesReadAsTheProgramWroteThem) {
    struct Case {
        const char* table;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"CLIENTES",
         " select * from CLIENTES where st_sinc <> 'S' and st_sinc <> 'A' and codigo_cli <>''"},
        {"FORNECED",
         " select * from forneced where st_sinc <> 'S' and st_sinc <> 'A' and codigo_for <>''"},
        {"COB2", " select * from COB2 where st_sinc <> 'S' and st_sinc <> 'A' and num_dup <>''"},
        {"SINFEREG", " select * from SINFEREG where st_sinc <> 'S' and st_sinc <> 'A'"},
        {"SIBAN01", " select * from SIBAN01 where st_sinc <> 'S' and st_sinc <> 'A'"},
        {"CTLANCAM",
         " select * from CTLANCAM where st_sinc <> 'S' and st_sinc <> 'A' and data_lc between "
         "'01/03/2013' and '31/03/2013'"},
        {"SIPRONFE",
         " select sp.* from SIPRONFE sp inner join sinfent2 s2 on s2.codigo_nf = sp.codigo_nf  "
         "where s2.st_sinc <> 'S' and s2.st_sinc <> 'A' and sp.st_sinc <> 'S' and sp.st_sinc <> "
         "'A'"},
        {"SIPRONFS",
         " select P.* from SIPRONFS p" + std::string(48, ' ') +
             "left join sinf s on s.codigo_nf = p.codigo_nf" + std::string(29, ' ') +
             "where p.st_sinc <> 'S' and p.st_sinc <> 'A' and s.nf_can <> 'S' and s.st_sinc <> "
             "'S' and s.st_sinc <> 'A'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countQueryText(c.table, kStart, kEnd), c.expected) << c.table;
    }
    EXPECT_THROW(countQueryText("CTCONTAS", kStart, kEnd), Error);
}

TEST(ExportTexts, SingleSideChecksAndTotalsCarryThePeriodAsQuotedDates) {
    EXPECT_EQ(firstSingleSideCheck(kStart, kEnd),
              " select Codigo_lc, data_lc from CTLANCAM   where data_lc between '01/03/2013' and "
              "'31/03/2013' and  ( debito_lc = '' or credito_lc = '') and st_sinc <> '' ");
    EXPECT_EQ(secondSingleSideCheck(kStart, kEnd),
              " select Codigo_lc, data_lc from CTLANCAM              where data_lc between "
              "'01/03/2013' and '31/03/2013' and           ( debito_lc = '' or credito_lc = ''  "
              "            or (substring(trim(debito_lc),1,1)) = '.'          or "
              "(substring(trim(credito_lc),1,1)) = '.')        and st_sinc <> '' ");
    EXPECT_EQ(countPickedEntriesText(),
              " select count (Codigo_lc) total from CTLANCAM where st_sinc = 'T'");
    EXPECT_EQ(countStillBlankEntriesText(kStart, kEnd),
              " select count (Codigo_lc) total from CTLANCAM where data_lc between '01/03/2013' "
              "and '31/03/2013' and st_sinc = ''");
}

TEST(ExportTexts, AnEntryCodeIsQuotedNeverPasted) {
    EXPECT_EQ(debitDescriptionText("12'3"),
              " select l.*, c.desc_ct Desc_Debito from ctlancam l   inner join ctcontas c on "
              "c.codigo_ct = l.debito_lc  where l.codigo_lc = '12''3'");
    EXPECT_EQ(creditDescriptionText("000001"),
              " select l.*, c.desc_ct Desc_Credito from ctlancam l   inner join ctcontas c on "
              "c.codigo_ct = l.credito_lc  where l.codigo_lc = '000001'");
}

TEST(ExportTexts, MessagesKeepTheirCentringBlanks) {
    EXPECT_EQ(exportSummaryHeading(),
              " ************************** RESUMO EXPORTAÇÃO ***************************");
    EXPECT_EQ(std::string(kExportSuccessMessage),
              std::string(19, ' ') + "Exportação concluída com sucesso!" + std::string(16, ' '));
    EXPECT_EQ(std::string(kExportNoDataMessage),
              std::string(19, ' ') + "Não há dados para serem exportados!" + std::string(16, ' '));
    EXPECT_EQ(uploadFilter(true), "ST_SINC = 'T'");
    EXPECT_EQ(uploadFilter(false), "ST_SINC <> 'S' and ST_SINC <> 'A'");
    EXPECT_EQ(uploadLabel("COBRANCA"), "Aguarde. Exportando Cobranças (COBRANÇA)...");
    EXPECT_EQ(uploadLabel("SINFEREG"), "Aguarde. Exportando informações da nota fiscal eletrônica");
    EXPECT_THROW(uploadLabel("CTCONTAS"), Error);
}

}  // namespace
}  // namespace zelvo::sync
