<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:w2="http://www.wagemill.com/W2Batch">
  <xsl:output method="text"/>
  <xsl:template match="/">members: <xsl:value-of select="count(//w2:W2Member)"/>
<xsl:text>&#10;</xsl:text>
  </xsl:template>
</xsl:stylesheet>
